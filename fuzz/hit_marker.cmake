vlaw_fuzz(hit_marker searchcore foundation)
