vlaw_fuzz(view_editing view foundation)
