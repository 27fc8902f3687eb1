vlaw_fuzz(update_descriptor service search storage searchcore recorddb users foundation)
