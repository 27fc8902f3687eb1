vlaw_fuzz(query_file searchforms)
