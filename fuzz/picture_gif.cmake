vlaw_fuzz(picture_gif view foundation)
