vlaw_fuzz(date_finder searchcore foundation)
