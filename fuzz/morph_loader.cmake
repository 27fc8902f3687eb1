vlaw_fuzz(morph_loader searchcore foundation)
