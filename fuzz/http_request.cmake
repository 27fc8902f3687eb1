vlaw_fuzz(http_request foundation)
