vlaw_fuzz(ftp_listing foundation)
