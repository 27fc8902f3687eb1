vlaw_fuzz(picture_bmp view foundation)
