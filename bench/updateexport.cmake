vlaw_bench(updateexport samplegen service search storage searchcore recorddb foundation)
