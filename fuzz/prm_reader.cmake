vlaw_fuzz(prm_reader foundation)
