vlaw_fuzz(search_conditions search foundation)
