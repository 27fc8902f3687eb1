vlaw_fuzz(vrecords foundation)
