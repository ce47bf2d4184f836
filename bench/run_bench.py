#!/usr/bin/env python3
"""Benchmark of the converter at the limits of the installation.

Generates one installation at the limit sizes, then converts fresh copies of
it one phase at a time (with the keywords) and whole, and runs the
no-conversion baseline of each phase on fresh copies in the same run. Prints
per phase and program: wall, user and system time, peak resident memory and
the bytes read and written (rchar/wchar of /proc/<pid>/io), then the ratio
converter/baseline, which is the headline: every phase should stay within
1.5x of its baseline, and the converter's peak memory below 64 MiB plus the
largest index file.

The index and user phases run on a copy whose configuration the measured
configuration run has just converted, since without the configuration phase
the converter loads the converted files.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

LIMIT = dict(nodes=250, results=500, groups=250, subs=20000, libs=250, dirs=20000,
             hubs=500, hub_subs=500, editors=500, programs=500, indexes=600,
             entries=5000, users=40000)
QUICK = dict(nodes=8, results=20, groups=5, subs=200, libs=4, dirs=200, hubs=5,
             hub_subs=20, editors=5, programs=5, indexes=20, entries=500, users=500)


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


def cfg_files(root, nodes):
    files = [os.path.join(root, f"NODE{n}", "NODE.CFG") for n in range(1, nodes + 1)]
    files += [os.path.join(root, "CTRL", n) for n in
              ("MAIN.CFG", "SUBS.CFG", "DIRS.CFG", "XTRN.CFG", "QNET.CFG")]
    return files


def ixt_files(root, subs, indexes):
    # The generator's spread of the indexes over the sub-boards, in their order.
    return [os.path.join(root, "INDX", "SUBS", "SB%05u.IXT" % (k * subs // indexes + 1))
            for k in range(indexes)]


def write_list(path, files, root, sizes):
    """The baseline's list: each file, and the size of its rewritten form
    where the converter's run has shown it (`sizes`, by path under root)."""
    with open(path, "w") as f:
        for p in files:
            size = sizes.get(os.path.relpath(p, root))
            f.write(p + ("\t%d" % size if size is not None else "") + "\n")


def sizes_under(root, files_of):
    """Sizes of the files that files_of(root) lists, by path under root."""
    return {os.path.relpath(p, root): os.path.getsize(p) for p in files_of(root) if os.path.exists(p)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build", help="build directory with the binaries")
    ap.add_argument("--work", default=None, help="scratch directory (default BUILD/bench-data)")
    ap.add_argument("--quick", action="store_true", help="small sizes, for a smoke run")
    ap.add_argument("--repeat", type=int, default=3, help="runs per program; the fastest counts")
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
    gen = os.path.join(build, "gen_install")
    base = os.path.join(build, "bench_baseline")
    measure = os.path.join(build, "bench_measure")
    work = os.path.abspath(args.work or os.path.join(build, "bench-data"))
    phases = args.phases.split(",")
    os.makedirs(work, exist_ok=True)

    master = os.path.join(work, "master")
    if os.path.exists(master):
        shutil.rmtree(master)
    t = time.monotonic()
    subprocess.run([gen, f"--seed={args.seed}"] +
                   [f"--{k.replace('_', '-')}={v}" for k, v in sizes.items()] + [master], check=True)
    largest_ixt = max([os.path.getsize(p) for p in ixt_files(master, sizes["subs"], sizes["indexes"])] or [0])
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(master) for f in fs)
    print(f"installation: {total / 1e6:.1f} MB in {time.monotonic() - t:.1f} s; "
          + ", ".join(f"{k}={v}" for k, v in sizes.items()))
    print(f"largest index file: {largest_ixt / 1e6:.2f} MB", flush=True)

    keywords = {"cfg": ["NOIXT", "NOUSR"], "ixt": ["NOCFG", "NOUSR"],
                "usr": ["NOCFG", "NOIXT"], "all": []}
    cfg_done = os.path.join(work, "cfg-done")
    rewritten = {}
    cfg_list = lambda root: cfg_files(root, sizes["nodes"])
    ixt_list = lambda root: ixt_files(root, sizes["subs"], sizes["indexes"])
    copy = os.path.join(work, "run")

    def converter(phase):
        src = master if phase in ("cfg", "all") else cfg_done
        copy_tree(src, copy)
        env = dict(os.environ, DOS_DRIVE_C=copy, TZ="UTC")
        log = os.path.join(work, f"conv-{phase}.out")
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
        r = run_measured(measure, cmd, work, None, b"", os.path.join(work, f"base-{phase}.out"))
        r["ok"] = r["status"] == 0
        return r

    if os.path.exists(cfg_done):
        shutil.rmtree(cfg_done)
    if "cfg" not in phases and any(p in phases for p in ("ixt", "usr")):
        phases.insert(0, "cfg")  # the later phases start from its result
    results = {}
    for phase in phases:
        best = {}
        for _ in range(max(1, args.repeat)):
            for name, fn in (("converter", converter), ("baseline", baseline)):
                r = fn(phase)
                if name not in best or r["wall"] < best[name]["wall"]:
                    best[name] = r
                print(f"  {phase:<4} {name:<9} {r['wall']:8.2f} s  status {r['status']}", flush=True)
        results[phase] = best
    for p in (copy, cfg_done):
        if os.path.exists(p):
            shutil.rmtree(p)

    rss_limit = 64 + largest_ixt / 2**20
    print()
    print("| phase | program   | wall s | user s | sys s | peak RSS MiB | read MB | written MB | status |")
    print("|-------|-----------|-------:|-------:|------:|-------------:|--------:|-----------:|--------|")
    for phase, best in results.items():
        for name in ("converter", "baseline"):
            r = best[name]
            print(f"| {phase:<5} | {name:<9} | {r['wall']:6.2f} | {r['user']:6.2f} | {r['sys']:5.2f} | "
                  f"{r['rss']:12.1f} | {r['read']:7.1f} | {r['written']:10.1f} | "
                  f"{'ok' if r['ok'] else 'FAILED ' + str(r['status'])} |")
    print()
    print("| phase | wall ratio | cpu ratio | target 1.5x | peak RSS MiB | RSS limit MiB |")
    print("|-------|-----------:|----------:|-------------|-------------:|--------------:|")
    failed = False
    for phase, best in results.items():
        c, b = best["converter"], best["baseline"]
        ratio = c["wall"] / b["wall"] if b["wall"] > 0 else float("inf")
        cpu_b = b["user"] + b["sys"]
        cpu = (c["user"] + c["sys"]) / cpu_b if cpu_b > 0 else float("inf")
        good = ratio <= 1.5 and c["rss"] <= rss_limit and c["ok"]
        failed |= not good
        print(f"| {phase:<5} | {ratio:10.2f} | {cpu:9.2f} | {'met' if good else 'MISSED':<11} | "
              f"{c['rss']:12.1f} | {rss_limit:13.1f} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
