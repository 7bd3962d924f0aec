"""Markdown tables from the JSON output of veltrano_request_cycle_benchmark.

    python3 benchmarks/summarize.py inprocess.json
"""
import json
import sys

STAGES = ["FrameRead", "JsonDecode", "Base64Decode", "PdfReadAndPrepare", "UpdateWrite", "Digest",
          "Base64Encode", "JsonWrite"]


def milliseconds(entry):
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
    return entry["real_time"] * factor


def main():
    with open(sys.argv[1]) as f:
        report = json.load(f)
    times = {}
    sizes = {}
    medians = set()
    answers = {}
    for entry in report["benchmarks"]:
        if "error_occurred" in entry:
            continue
        parts = entry["run_name"].split("/")
        key = tuple(parts[:3])
        # With repetitions, the median stands for the benchmark; else its single run.
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") != "median":
                continue
            medians.add(key)
        elif key in medians:
            continue
        times[key] = milliseconds(entry)
        if "answer_kB" in entry:
            answers[tuple(parts[1:3])] = entry["answer_kB"]
        if len(parts) >= 3:
            sizes[(parts[1], parts[2])] = entry.get("doc_MB", 0.0)

    key_op = times.get(("KeyOperation",))
    cms = times.get(("Cms",))
    if key_op is not None:
        print(f"Key operation (OpenSSL test key, RSA 2048): {key_op:.2f} ms; CMS including it: {cms:.2f} ms")
        print()
    print("| document | xref | baseline | signPdf cycle | ratio | cycle beyond key operation |")
    print("| --- | --- | --- | --- | --- | --- |")
    for (size, kind), megabytes in sizes.items():
        base = times.get(("Baseline", size, kind))
        cycle = times.get(("SignPdfCycle", size, kind))
        if base is None or cycle is None:
            continue
        beyond = f"{cycle - key_op:.2f} ms" if key_op is not None else "–"
        print(f"| {size} ({megabytes:.2f} MB) | {kind} | {base:.2f} ms | {cycle:.2f} ms | {cycle / base:.2f} | {beyond} |")
    print()
    rows = [(size, kind) for (stage, *rest) in times if stage == "UpdateOnlyCycle" for size, kind in [rest]]
    if rows:
        print("With update_only, against the Base64 decode and one SHA-256:")
        print()
        print("| document | xref | baseline | update_only cycle | ratio | answer |")
        print("| --- | --- | --- | --- | --- | --- |")
        for size, kind in rows:
            base = times.get(("UpdateOnlyBaseline", size, kind))
            cycle = times[("UpdateOnlyCycle", size, kind)]
            ratio = f"{cycle / base:.2f}" if base else "–"
            base_text = f"{base:.2f} ms" if base else "–"
            print(f"| {size} | {kind} | {base_text} | {cycle:.2f} ms | {ratio} | {answers[(size, kind)]:.1f} kB |")
        print()
    print("Stages (ms):")
    print()
    print("| document | xref | " + " | ".join(STAGES) + " |")
    print("| --- | --- | " + " | ".join("---" for _ in STAGES) + " |")
    for (size, kind) in sizes:
        cells = []
        for stage in STAGES:
            t = times.get((stage, size, kind))
            cells.append("–" if t is None else f"{t:.3f}")
        if all(cell == "–" for cell in cells):
            continue  # a size measured with update_only alone
        print(f"| {size} | {kind} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
