vlaw_bench(layout view samplegen storage foundation)
