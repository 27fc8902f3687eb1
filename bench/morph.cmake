vlaw_bench(morph searchcore foundation)
