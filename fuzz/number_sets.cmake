vlaw_fuzz(number_sets foundation)
