#!/usr/bin/env bash
# Runs every benchmark and prints the figures against their goals as one
# table. Each figure compares with its floor in the same run: the native
# benchmarks side by side in one program, the start-up under Wine by
# alternating kts.exe and bare Win32 programs over RUNS runs each (medians),
# and where the launcher's working set lies against the real floor's;
# the start page with a slow statistics host against a quick one (RUNS runs
# each, alternated), and the launcher's answers during an update check with a
# slow package host against a quick one (RUNS runs each, alternated).
#   scripts/bench.sh [RUNS]     (default 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-15}
jobs=$(nproc)

"$root/scripts/setup.sh" >/dev/null
cmake --preset native -C cmake/local-site.cmake >/dev/null
cmake --build --preset native -j "$jobs" --target skin_bench paint_bench download_bench >/dev/null
cmake --preset windows -C cmake/local-site.cmake >/dev/null
cmake --build --preset windows -j "$jobs" --target kts startup_probe bare_window bare_window_imports \
  kts_test_installer answer_probe \
  >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The build's files still being written out would compete with the
# benchmarks for the disk and the cores.
sync

echo "bench: native benchmarks" >&2
for bench in skin paint; do
  "build/native/${bench}_bench" --benchmark_out="$out/$bench.json" --benchmark_out_format=json \
    --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true >/dev/null 2>&1
done
build/native/download_bench 200 >"$out/download.txt"

echo "bench: start-up under Wine, $runs runs each" >&2
win=build/windows
cat >"$out/startup.sh" <<EOF
set -u
cd "$root/$win"
probe() { "$root/scripts/lib/wine-run.sh" ./startup_probe.exe "\$@"; }
kts() { probe --probe 640,60 --page 640,400 --gone ChildWeb_IWebBrowser2_Class -- "Z:$root/$win/kts.exe"; }
bare() { probe -- "Z:$root/$win/bare_window.exe" 1280 800; }
layered() { probe -- "Z:$root/$win/bare_window.exe" 1280 800 layered; }
imports() { probe -- "Z:$root/$win/bare_window_imports.exe" 1280 800 layered; }
# Unmeasured first runs: Wine loads and caches what every later run uses.
for i in 1 2; do bare >/dev/null 2>&1; layered >/dev/null 2>&1; imports >/dev/null 2>&1; kts >/dev/null 2>&1; done
for i in \$(seq 1 $runs); do
  echo "bare \$(bare 2>&1 | tail -n 1)"
  echo "layered \$(layered 2>&1 | tail -n 1)"
  echo "imports \$(imports 2>&1 | tail -n 1)"
  echo "kts \$(kts 2>&1 | tail -n 1)"
done
# Where the working set lies once the start page shows.
ws() { "$root/scripts/lib/working-set.sh" 1.5 "\$@" 2>/dev/null | tr '\n' ' '; }
echo "ws-layered \$(ws "Z:$root/$win/bare_window.exe" 1280 800 layered)"
echo "ws-kts \$(ws "Z:$root/$win/kts.exe")"
EOF
"$root/scripts/lib/with-site.sh" "$win/kts_test_installer.exe" \
  "$root/scripts/lib/wine-session.sh" bash "$out/startup.sh" >"$out/startup.txt" 2>/dev/null

# The site starts anew for each run, its statistics endpoint answering at
# once or after 3 s, alternately.
echo "bench: the start page with the statistics host answering at once and after 3 s" >&2
cat >"$out/stats.sh" <<EOF
set -u
cd "$root/$win"
kts() { KTS_SITE_OPTIONS="--stats-delay \$1" "$root/scripts/lib/with-site.sh" ./kts_test_installer.exe \
  "$root/scripts/lib/wine-run.sh" ./startup_probe.exe --probe 640,60 --page 640,400 \
  --gone ChildWeb_IWebBrowser2_Class -- "Z:$root/$win/kts.exe"; }
kts 0 >/dev/null 2>&1
for i in \$(seq 1 $runs); do
  echo "stats0 \$(kts 0 2>&1 | tail -n 1)"
  echo "stats3 \$(kts 3 2>&1 | tail -n 1)"
done
EOF
"$root/scripts/lib/wine-session.sh" bash "$out/stats.sh" >"$out/stats.txt" 2>/dev/null

# The package host answers the update check's size query (and the download
# after it) 3 s late, or at once (the floor: what the launcher's own work and
# the machine cost); the probe sends WM_NULL every 50 ms meanwhile.
echo "bench: the launcher's answers during an update check, $runs runs each" >&2
cat >"$out/answers.sh" <<EOF
set -u
cd "$root/$win"
probe() { "$root/scripts/lib/wine-run.sh" ./answer_probe.exe --page 640,400 --record "\$1" \
  --watch 7000 -- "Z:$root/$win/kts.exe"; }
for i in \$(seq 1 $runs); do
  echo "slow \$(probe "http://127.0.0.1:18080/_m/delay/files/absent-\$i.exe" 2>&1 | tail -n 1)"
  echo "quick \$(probe "http://127.0.0.1:18080/files/absent-\$i.exe" 2>&1 | tail -n 1)"
done
EOF
"$root/scripts/lib/with-site.sh" "$win/kts_test_installer.exe" \
  "$root/scripts/lib/wine-session.sh" bash "$out/answers.sh" >"$out/answers.txt" 2>/dev/null

python3 - "$out" "$win/kts.exe" "$runs" <<'EOF'
import json, os, re, statistics, sys

out, exe, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Medians of nine repetitions, in CPU time, the repetitions of the figure
# and of its floor interleaved: on a shared machine the wall time of a few
# milliseconds swings with whatever else runs, and so does the CPU time over
# a few seconds.
skin = {}
for name in ("skin", "paint"):
    for b in json.load(open(os.path.join(out, name + ".json")))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            skin[b["run_name"]] = b

def ms(name):
    b = skin[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale

download = open(os.path.join(out, "download.txt")).read()
dl = float(re.search(r"ratio download/curl: ([0-9.]+)", download).group(1))
dl_tls = float(re.search(r"ratio download/curl over TLS: ([0-9.]+)", download).group(1))

samples = {"bare": [], "layered": [], "imports": [], "kts": []}
failed = 0
for line in open(os.path.join(out, "startup.txt")):
    kind, _, rest = line.strip().partition(" ")
    values = dict(re.findall(r"(\w+)=([0-9.]+)", rest))
    if kind in samples and "shown_ms" in values:
        samples[kind].append({k: float(v) for k, v in values.items()})
    if kind in samples and ("shown_ms" not in values or "page=none" in rest):
        failed += 1

def median(kind, key):
    values = [s[key] for s in samples[kind] if key in s]
    return statistics.median(values) if values else float("nan")

bare_ms, kts_ms = median("bare", "shown_ms"), median("kts", "shown_ms")
page_ms = median("kts", "page_ms")
bare_kb, kts_kb = median("bare", "peak_kb"), median("kts", "peak_kb")
floor_ms, floor_kb = median("layered", "shown_ms"), median("layered", "peak_kb")
imports_ms, imports_kb = median("imports", "shown_ms"), median("imports", "peak_kb")
size = os.path.getsize(exe)

rows = [
    ("`kts.exe` stripped, everything inside", f"{size / 2**20:.3f} MB ({size:,} bytes)",
     "≤ 1.0 MB (1,048,576 bytes)"),
    ("both skins loaded from the archive, natively", f"{ms('BM_LoadBothSkins'):.1f} ms", "≤ 5 ms"),
    ("our markup parse against pugixml on the same bytes",
     f"{ms('BM_ParseOurs') / ms('BM_ParsePugixml'):.2f}×", "≤ 1.0×"),
]
rows += [
    ("a full paint of the launcher against one straight alpha blend",
     f"{ms('BM_PaintLauncher') / ms('BM_StraightBlend'):.2f}×", "≤ 3×"),
    ("resumable download of 200 MB on loopback against the curl tool", f"{dl:.2f}×", "≤ 1.05×"),
    ("the same over TLS (HTTPS server of a throw-away authority that both trust)",
     f"{dl_tls:.2f}×", "≤ 1.1×"),
    ("launcher start-up under Wine, shown and painted, against the real floor",
     f"{kts_ms / floor_ms:.2f}× ({kts_ms:.0f} ms against {floor_ms:.0f} ms)", "≤ 1.15×"),
    ("(real floor: a bare program with only the imports of the first paint, showing one "
     "layered window of 1280 × 800 as the launcher does; against a plain bare window)",
     f"{floor_ms / bare_ms:.2f}× the plain one ({bare_ms:.0f} ms), "
     f"+{(floor_kb - bare_kb) / 1024:.1f} MB", ""),
    ("(import floor: the same layered program importing every DLL that kts.exe imported before "
     "its system functions were bound at first use)",
     f"{imports_ms / floor_ms:.2f}× the real floor ({imports_ms:.0f} ms), "
     f"+{(imports_kb - floor_kb) / 1024:.1f} MB; the launcher {kts_ms / imports_ms:.2f}× its time",
     ""),
    ("launcher peak working set against the real floor",
     f"+{(kts_kb - floor_kb) / 1024:.1f} MB ({kts_kb / 1024:.1f} MB against "
     f"{floor_kb / 1024:.1f} MB)", "≤ +4 MB"),
    ("launcher start to the start page shown in it",
     f"{page_ms:.0f} ms, {page_ms / kts_ms:.2f}× the launcher's start-up", "≤ 1.5×"),
    ("(floor: the launcher's start-up, then a second bare program showing a plain window, as "
     "the child process must before it can take the page)",
     f"{(kts_ms + bare_ms) / kts_ms:.2f}× ({bare_ms:.0f} ms more)", ""),
]
def probe_lines(name):
    found = {}
    for line in open(os.path.join(out, name)):
        kind, _, rest = line.strip().partition(" ")
        found.setdefault(kind, []).append(
            {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", rest)})
    return found

stats = probe_lines("stats.txt")
def stats_page(kind):
    values = [s["page_ms"] for s in stats.get(kind, []) if "page_ms" in s]
    return (statistics.median(values) if values else float("nan")), len(values)

fast_page, fast_n = stats_page("stats0")
slow_page, slow_n = stats_page("stats3")
rows.append(("start page with the statistics host answering after 3 s against at once",
             f"{slow_page / fast_page:.2f}× ({slow_page:.0f} ms against {fast_page:.0f} ms, "
             f"medians of {slow_n} and {fast_n} runs)", "≤ 1.2×"))
answers = probe_lines("answers.txt")
def longest(kind):
    values = [s["longest_ms"] for s in answers.get(kind, []) if "longest_ms" in s]
    if not values:
        return float("nan"), float("nan"), 0
    return max(values), statistics.median(values), len(values)

slow_worst, slow_median, slow_runs = longest("slow")
quick_worst, quick_median, quick_runs = longest("quick")
rows.append(("the launcher's longest time without answering during an update check whose "
             "package host answers after 3 s (WM_NULL every 50 ms)",
             f"{slow_worst:.0f} ms at worst, {slow_median:.0f} ms the median run "
             f"({slow_runs} runs)", "< 100 ms"))
rows.append(("(floor: the same with a package host that answers at once)",
             f"{quick_worst:.0f} ms at worst, {quick_median:.0f} ms the median run "
             f"({quick_runs} runs)", ""))

print("| figure | now | goal |")
print("| --- | --- | --- |")
for row in rows:
    print("| " + " | ".join(row) + " |")
print(f"\nstart-up: medians of {len(samples['kts'])} runs of kts.exe, "
      f"{len(samples['bare'])} of the bare program, {len(samples['layered'])} of it layered "
      f"and {len(samples['imports'])} layered with the old imports, alternated"
      + (f"; in {failed} runs no window or no page showed" if failed else ""))

# Resident kB by kind 1.5 s after the start (the launcher's start page then
# shows), from the Linux view of the Wine process.
kinds = {}
for line in open(os.path.join(out, "startup.txt")):
    kind, _, rest = line.strip().partition(" ")
    if kind.startswith("ws-"):
        kinds[kind[3:]] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", rest)}
if "kts" in kinds and "layered" in kinds:
    names = [
        ("anonymous", "anonymous memory: the program's image, the composed frame, images, "
         "controls, libcurl, stacks"),
        ("shared", "shared memory: the layered window's image for the X server"),
        ("com", "COM: ole32, combase, rpcrt4, oleaut32"),
        ("shell", "the shell: shell32, shlwapi, shcore"),
        ("network", "the network: ws2_32, dnsapi, iphlpapi, nsi, netapi32"),
        ("security", "security packages: secur32 with Kerberos and GnuTLS, bcrypt, crypt32"),
        ("other", "the rest of the system: ntdll, kernel32, user32, gdi32, X11, fonts"),
        ("hwm", "peak so far"),
    ]
    print("\nwhere the working set lies once the start page shows (resident, MB):\n")
    print("| kind | launcher | real floor | more |")
    print("| --- | --- | --- | --- |")
    for key, label in names:
        a, b = kinds["kts"].get(key, 0), kinds["layered"].get(key, 0)
        print(f"| {label} | {a / 1024:.1f} | {b / 1024:.1f} | {(a - b) / 1024:+.1f} |")
EOF
