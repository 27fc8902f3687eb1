vlaw_fuzz(update_messenger storage searchcore recorddb foundation)
