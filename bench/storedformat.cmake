# Reading the stored format and writing HTML and RTF over the sample base's
# texts, beside Python's html.parser over the same bytes.
vlaw_bench(storedformat view samplegen storage foundation)
