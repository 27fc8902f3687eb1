vlaw_fuzz(card_reader storage recorddb foundation)
