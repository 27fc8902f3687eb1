vlaw_fuzz(http_answer foundation)
