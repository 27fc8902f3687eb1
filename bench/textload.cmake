vlaw_bench(textload docwindows samplegen service search storage searchcore recorddb foundation)
