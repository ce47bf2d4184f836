#!/usr/bin/env python3
"""Benchmark of the converter at the limits of the installation.

Generates one installation at the limit sizes, then converts fresh copies of
it one phase at a time (with the keywords) and whole, and runs the
no-conversion baseline of each phase on fresh copies in the same run,
converter and baseline alternating. Every copy is followed by `sync`, and
`sync` runs again right before every timed program, so that no program pays
for the write-back of a copy. Prints per phase and program the median of the
runs: wall, user and system time, peak resident memory and the bytes read and
written (rchar/wchar of /proc/<pid>/io), then the ratio converter/baseline of
the medians, which is the headline: every phase should stay within 1.25x of
its baseline, and the converter's peak memory below 64 MiB plus the largest
index file.

The baseline reads every input byte of the phase once and writes each file
the phase rewrites once, at the size the converter gave it, through the same
temporary file, fsync, rename and directory fsync; for the user phase it
makes the calls per user that the conversion cannot do without, and the
phase's flushes.

The index and user phases run on a copy whose configuration the measured
configuration run has just converted, since without the configuration phase
the converter loads the converted files.

The checker (1ato1b-check) runs with the same keywords on a fresh copy of
the same tree, in the same rounds as the converter; its rows are held to
1.5x the converter's wall time, and its peak memory to the converter's
limit plus the 1b configuration text (the configuration files' size after
the configuration run).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

LIMIT = dict(nodes=250, results=500, groups=10000, subs=20000, libs=10000, dirs=20000,
             hubs=500, hub_subs=500, carried=135605, editors=500, programs=500,
             indexes=12096, entries=5000, total_entries=15900000, users=60000)
QUICK = dict(nodes=8, results=20, groups=5, subs=200, libs=4, dirs=200, hubs=5,
             hub_subs=20, carried=0, editors=5, programs=5, indexes=20, entries=500,
             total_entries=10000, users=500)


def run_measured(measure, argv, cwd, env, stdin_bytes, stdout_path):
    """Runs argv under bench_measure and returns its exit status and figures."""
    keys = stdout_path + ".keys"
    with open(keys, "wb") as f:
        f.write(stdin_bytes)
    line = subprocess.run([measure, keys, stdout_path, cwd] + argv, env=env, check=True,
                          capture_output=True, text=True).stdout.split()
    status, wall, user, sys_, rss, rchar, wchar = line
    return dict(status=int(status), wall=float(wall), user=float(user), sys=float(sys_),
                rss=int(rss) / 1024.0, read=int(rchar) / 1e6, written=int(wchar) / 1e6)


def copy_tree(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    subprocess.run(["cp", "-a", src, dst], check=True)
    os.sync()  # no write-back of the copy during the measurement


# Read by the configuration phase and not rewritten.
CFG_READ_ONLY = ("GRPS.CFG", "LIBS.CFG")


def cfg_files(root, nodes):
    files = [os.path.join(root, f"NODE{n}", "NODE.CFG") for n in range(1, nodes + 1)]
    files += [os.path.join(root, "CTRL", n) for n in
              ("MAIN.CFG", "GRPS.CFG", "SUBS.CFG", "LIBS.CFG", "DIRS.CFG", "XTRN.CFG", "QNET.CFG")]
    return files


def ixt_files(root):
    # Named by sub-board code, so that the name order is the sub-board order.
    d = os.path.join(root, "INDX", "SUBS")
    return [os.path.join(d, n) for n in sorted(os.listdir(d)) if n.endswith(".IXT")]


def write_list(path, files, root, sizes):
    """The baseline's list: each file, and the size of its rewritten form
    where the converter's run has shown it (`sizes`, by path under root), or
    "-" for a file that is only read."""
    with open(path, "w") as f:
        for p in files:
            if os.path.basename(p) in CFG_READ_ONLY and os.path.basename(os.path.dirname(p)) == "CTRL":
                f.write(p + "\t-\n")
                continue
            size = sizes.get(os.path.relpath(p, root))
            f.write(p + ("\t%d" % size if size is not None else "") + "\n")


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def sizes_under(root, files_of):
    """Sizes of the files that files_of(root) lists, by path under root."""
    return {os.path.relpath(p, root): os.path.getsize(p) for p in files_of(root) if os.path.exists(p)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build", help="build directory with the binaries")
    ap.add_argument("--work", default=None, help="scratch directory (default BUILD/bench-data)")
    ap.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    ap.add_argument("--repeat", type=int, default=3, help="runs per program (at least 3); the median counts")
    ap.add_argument("--reuse", action="store_true",
                    help="keep the generated installation of an earlier run with the same sizes")
    ap.add_argument("--markdown", default=None, help="also write the two tables to this file")
    ap.add_argument("--phases", default="cfg,ixt,usr,all")
    ap.add_argument("--seed", type=int, default=1)
    for k in LIMIT:
        ap.add_argument("--" + k.replace("_", "-"), type=int, default=None)
    args = ap.parse_args()

    sizes = dict(QUICK if args.quick else LIMIT)
    for k in sizes:
        v = getattr(args, k)
        if v is not None:
            sizes[k] = v
    build = os.path.abspath(args.build)
    conv = os.path.join(build, "1ato1b")
    check = os.path.join(build, "1ato1b-check")
    gen = os.path.join(build, "gen_install")
    base = os.path.join(build, "bench_baseline")
    measure = os.path.join(build, "bench_measure")
    work = os.path.abspath(args.work or os.path.join(build, "bench-data"))
    phases = args.phases.split(",")
    os.makedirs(work, exist_ok=True)

    master = os.path.join(work, "master")
    gen_args = [f"--seed={args.seed}"] + [f"--{k.replace('_', '-')}={v}" for k, v in sizes.items()]
    stamp = os.path.join(work, "master.args")
    t = time.monotonic()
    # The same sizes and seed give the same bytes: a tree that the same
    # generator made from them is used again.
    same = args.reuse and os.path.exists(stamp) and open(stamp).read() == " ".join(gen_args)
    if not same:
        if os.path.exists(master):
            shutil.rmtree(master)
        if os.path.exists(stamp):
            os.remove(stamp)
        subprocess.run([gen] + gen_args + [master], check=True)
        with open(stamp, "w") as f:
            f.write(" ".join(gen_args))
    largest_ixt = max([os.path.getsize(p) for p in ixt_files(master)] or [0])
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(master) for f in fs)
    print(f"installation: {total / 1e6:.1f} MB in {time.monotonic() - t:.1f} s; "
          + ", ".join(f"{k}={v}" for k, v in sizes.items()))
    print(f"largest index file: {largest_ixt / 1e6:.2f} MB", flush=True)

    keywords = {"cfg": ["NOIXT", "NOUSR"], "ixt": ["NOCFG", "NOUSR"],
                "usr": ["NOCFG", "NOIXT"], "all": []}
    cfg_done = os.path.join(work, "cfg-done")
    rewritten = {}
    cfg_list = lambda root: cfg_files(root, sizes["nodes"])
    ixt_list = ixt_files
    copy = os.path.join(work, "run")

    def converter(phase):
        src = master if phase in ("cfg", "all") else cfg_done
        copy_tree(src, copy)
        env = dict(os.environ, DOS_DRIVE_C=copy, TZ="UTC")
        log = os.path.join(work, f"conv-{phase}.out")
        os.sync()
        r = run_measured(measure, [conv] + keywords[phase], os.path.join(copy, "NODE1"), env, b" ", log)
        with open(log, "rb") as f:
            out = f.read()
        r["ok"] = r["status"] == 0 and out.endswith(b"\nDone.\n")
        # The sizes the baseline is to write: those of the converted files.
        if phase == "cfg" and r["ok"]:
            rewritten.update(sizes_under(copy, cfg_list))
            if not os.path.exists(cfg_done):
                os.rename(copy, cfg_done)
        if phase == "ixt" and r["ok"]:
            rewritten.update(sizes_under(copy, ixt_list))
        return r

    def checker(phase):
        src = master if phase in ("cfg", "all") else cfg_done
        copy_tree(src, copy)
        env = dict(os.environ, DOS_DRIVE_C=copy, TZ="UTC")
        log = os.path.join(work, f"check-{phase}.out")
        os.sync()
        r = run_measured(measure, [check] + keywords[phase], os.path.join(copy, "NODE1"), env, b" ", log)
        r["ok"] = r["status"] == 0
        return r

    def baseline(phase):
        src = master if phase in ("cfg", "all") else cfg_done
        copy_tree(src, copy)
        cmd = [base]
        if phase in ("cfg", "all"):
            write_list(os.path.join(work, "cfg.list"), cfg_list(copy), copy, rewritten)
            cmd += ["rewrite", os.path.join(work, "cfg.list")]
        if phase in ("ixt", "all"):
            write_list(os.path.join(work, "ixt.list"), ixt_list(copy), copy, rewritten)
            cmd += ["rewrite", os.path.join(work, "ixt.list")]
        if phase in ("usr", "all"):
            cmd += ["users", os.path.join(copy, "DATA", "USER")]
        os.sync()
        r = run_measured(measure, cmd, work, None, b"", os.path.join(work, f"base-{phase}.out"))
        r["ok"] = r["status"] == 0
        return r

    if os.path.exists(cfg_done):
        shutil.rmtree(cfg_done)
    # The later phases start from the configuration run's result, and the
    # whole run's baseline writes the sizes the single phases showed.
    needed = set(phases) | ({"cfg"} if phases != ["cfg"] else set()) | (
        {"ixt"} if "all" in phases else set())
    phases = [p for p in ("cfg", "ixt", "usr", "all") if p in needed]
    repeat = max(3, args.repeat)
    results = {}
    for phase in phases:
        runs = {"converter": [], "baseline": [], "checker": []}
        for _ in range(repeat):
            for name, fn in (("converter", converter), ("baseline", baseline), ("checker", checker)):
                r = fn(phase)
                runs[name].append(r)
                print(f"  {phase:<4} {name:<9} {r['wall']:8.2f} s  status {r['status']}", flush=True)
        results[phase] = runs
    for p in (copy, cfg_done):
        if os.path.exists(p):
            shutil.rmtree(p)

    def med(runs, key):
        return median([r[key] for r in runs])

    rss_limit = 64 + largest_ixt / 2**20
    lines = ["| phase | program   | wall s | user s | sys s | peak RSS MiB | read MB | written MB | status |",
             "|-------|-----------|-------:|-------:|------:|-------------:|--------:|-----------:|--------|"]
    for phase, runs in results.items():
        for name in ("converter", "baseline", "checker"):
            rs = runs[name]
            ok = all(r["ok"] for r in rs)
            bad = [r["status"] for r in rs if not r["ok"]]
            lines.append(f"| {phase:<5} | {name:<9} | {med(rs, 'wall'):6.2f} | {med(rs, 'user'):6.2f} | "
                         f"{med(rs, 'sys'):5.2f} | {max(r['rss'] for r in rs):12.1f} | "
                         f"{med(rs, 'read'):7.1f} | {med(rs, 'written'):10.1f} | "
                         f"{'ok' if ok else 'FAILED ' + str(bad)} |")
    lines.append("")
    lines += ["| phase | wall ratio | runs' ratios | cpu ratio | target 1.25x | peak RSS MiB | RSS limit MiB |",
              "|-------|-----------:|-------------:|----------:|--------------|-------------:|--------------:|"]
    failed = False
    for phase, runs in results.items():
        c, b = runs["converter"], runs["baseline"]
        wb = med(b, "wall")
        ratio = med(c, "wall") / wb if wb > 0 else float("inf")
        each = [x["wall"] / y["wall"] for x, y in zip(c, b) if y["wall"] > 0]
        cpu_b = med(b, "user") + med(b, "sys")
        cpu = (med(c, "user") + med(c, "sys")) / cpu_b if cpu_b > 0 else float("inf")
        rss = max(r["rss"] for r in c)
        good = ratio <= 1.25 and rss <= rss_limit and all(r["ok"] for r in c)
        failed |= not good
        lines.append(f"| {phase:<5} | {ratio:10.2f} | {min(each):5.2f}-{max(each):<5.2f}  | {cpu:9.2f} | "
                     f"{'met' if good else 'MISSED':<12} | {rss:12.1f} | {rss_limit:13.1f} |")
    cfg_text = sum(v for k, v in rewritten.items() if k.endswith(".CFG")) / 2**20
    lines.append("")
    lines += ["| phase | check/conversion wall | runs' ratios | target 1.5x | check peak RSS MiB | limit MiB |",
              "|-------|----------------------:|-------------:|-------------|-------------------:|----------:|"]
    for phase, runs in results.items():
        c, k = runs["converter"], runs["checker"]
        wc = med(c, "wall")
        ratio = med(k, "wall") / wc if wc > 0 else float("inf")
        each = [x["wall"] / y["wall"] for x, y in zip(k, c) if y["wall"] > 0]
        rss = max(r["rss"] for r in k)
        limit = rss_limit + cfg_text
        good = ratio <= 1.5 and rss <= limit and all(r["ok"] for r in k)
        failed |= not good
        lines.append(f"| {phase:<5} | {ratio:21.2f} | {min(each):5.2f}-{max(each):<5.2f}  | "
                     f"{'met' if good else 'MISSED':<11} | {rss:18.1f} | {limit:9.1f} |")
    print()
    print("\n".join(lines))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(lines) + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
