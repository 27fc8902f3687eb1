vlaw_fuzz(module_state service search storage searchcore recorddb users foundation)
