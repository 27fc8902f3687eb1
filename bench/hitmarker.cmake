vlaw_bench(hitmarker samplegen searchcore foundation)
