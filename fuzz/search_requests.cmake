vlaw_fuzz(search_requests samplegen search storage searchcore recorddb foundation)
