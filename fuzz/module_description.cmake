vlaw_fuzz(module_description connect)
