vlaw_fuzz(pack_reader storage recorddb foundation)
