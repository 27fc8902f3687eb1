vlaw_fuzz(morph_loader search foundation)
