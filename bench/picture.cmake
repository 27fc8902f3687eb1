vlaw_bench(picture view samplegen foundation)
