vlaw_bench(connroad connect samplegen service search storage searchcore recorddb users foundation)
