vlaw_fuzz(users_file users)
