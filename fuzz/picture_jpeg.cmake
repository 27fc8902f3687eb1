vlaw_fuzz(picture_jpeg view foundation)
