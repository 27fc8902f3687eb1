# F3 in the 1 MB showcase text on the fake metrics, beside grep -F -b -o of
# the same word over the text's plain image in the same run.
vlaw_bench(textfind docwindows samplegen service search storage searchcore recorddb foundation)
