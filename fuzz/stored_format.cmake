vlaw_fuzz(stored_format view foundation)
