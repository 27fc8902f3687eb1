vlaw_fuzz(speed_search samplegen search storage searchcore recorddb foundation)
