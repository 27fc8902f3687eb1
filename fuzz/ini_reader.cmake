vlaw_fuzz(ini_reader foundation)
