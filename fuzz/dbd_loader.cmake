vlaw_fuzz(dbd_loader recorddb)
