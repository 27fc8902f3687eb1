vlaw_bench(doclinks samplegen service search storage searchcore recorddb foundation)
