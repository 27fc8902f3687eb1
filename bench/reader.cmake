vlaw_bench(reader samplegen service search storage searchcore recorddb foundation)
