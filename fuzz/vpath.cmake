vlaw_fuzz(vpath foundation)
