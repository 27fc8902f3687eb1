vlaw_fuzz(servers_ini connect)
