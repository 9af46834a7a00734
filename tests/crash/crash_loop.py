#!/usr/bin/env python3
"""Kills article imports of the real program at random moments and checks what is left.

    crash_loop.py WOLBRIN [--lines N] [--runs R] [--seed S] [--memory SIZE]
                  [--modes kill,overwrite,nojournal,signal] [--work DIR] [--keep]
                  [--timings T]

Each run starts from a new database (or from one holding a first import, for
the overwrite runs), starts `wolbrin import articles`, stops it and then:

  kill       SIGKILL at a random moment or just inside a commit; an opening
             (an import of an empty file) replays the journal; `check` must say
             sound; the stored articles must be exactly lines 1..N of the
             input, and N a commit point of the same import run unkilled.
  overwrite  the same for a second import (--existing overwrite) into a
             database holding the first: odd lines are new articles, even
             lines change an existing one (text, numbers, match code).
  nojournal  SIGKILL of a --no-journal run, then `wolbrin repair`: sound, and
             every article of lines 1..N with its content (N = records kept).
  signal     INT, TERM, HUP or QUIT: exit status 128 + n, the summary ends
             with "abgebrochen nach K Zeilen", `check` says sound without any
             repair or replay, and the database holds exactly lines 1..K.

Commit points come from the unkilled reference run traced with strace (the
data header written at each commit holds the record count); without strace
that part of the check is skipped. Ends with "N passed, M failed"; exit
status 1 when a run failed.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LINE = 2341
# The article line: (width, kind) in order. K number, M match code, T text,
# N number, O number that may be 19 blanks, F flag.
FIELDS = ([(25, 'K'), (4, 'T'), (25, 'M')] + [(25, 'T')] * 16 +
          [(19, 'N'), (25, 'T'), (18, 'T'), (18, 'T'), (19, 'N'), (3, 'T'), (19, 'N'),
           (19, 'O'), (5, 'T'), (1, 'T'), (1, 'T')] + [(19, 'N')] * 6 + [(1, 'T'), (19, 'N')] +
          [(19, 'N')] * 60 + [(10, 'T'), (6, 'T')] + [(25, 'T')] * 10 + [(19, 'N')] * 10 +
          [(1, 'F')] * 10)
assert sum(w for w, _ in FIELDS) == LINE


class Input:
    """Lines of one import: article number, whether it is new, content hash."""

    def __init__(self):
        self.keys, self.new, self.hashes = [], [], []


def make_line(rng, pool, number, match):
    out = []
    for width, kind in FIELDS:
        if kind == 'K':
            out.append(number.ljust(width))
        elif kind == 'M':
            out.append(match.ljust(width))
        elif kind == 'T':
            at = rng.randrange(len(pool) - width)
            out.append(pool[at:at + rng.randrange(width + 1)].ljust(width))
        elif kind == 'F':
            out.append(rng.choice('TF'))
        elif kind == 'O' and rng.random() < 0.3:
            out.append(' ' * width)
        else:
            out.append(('%.2f' % (rng.randrange(-9999999, 10000000) / 100)).rjust(width))
    return ''.join(out).encode('ascii')


def write_inputs(work, lines, seed):
    """The first import (new articles in random order) and the overwrite run."""
    rng = random.Random(seed)
    pool = ''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ')
                   for _ in range(50000))
    numbers = rng.sample(range(10 ** 9), lines + lines // 2 + 1)
    first, second = Input(), Input()
    with open(os.path.join(work, 'first.txt'), 'wb') as f:
        for i in range(lines):
            key = 'A%09d' % numbers[i]
            line = make_line(rng, pool, key, 'M%d' % rng.randrange(lines // 4 + 1))
            f.write(line + b'\r\n')
            first.keys.append(key.encode())
            first.new.append(True)
            first.hashes.append(hash(line))
    changed = rng.sample(range(lines), lines // 2)
    with open(os.path.join(work, 'second.txt'), 'wb') as f:
        for i in range(lines):
            if i % 2 == 0:
                key = 'N%09d' % numbers[lines + i // 2]
            else:
                key = first.keys[changed[i // 2]].decode()
            line = make_line(rng, pool, key, 'M%d' % rng.randrange(lines // 4 + 1))
            f.write(line + b'\r\n')
            second.keys.append(key.encode())
            second.new.append(i % 2 == 0)
            second.hashes.append(hash(line))
    open(os.path.join(work, 'empty.txt'), 'wb').close()
    return first, second


class Program:
    def __init__(self, binary, work):
        self.binary, self.work = binary, work

    def run(self, *args):
        p = subprocess.run([self.binary] + list(args), cwd=self.work, capture_output=True)
        return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')

    def import_args(self, src, db, flags):
        # Random prices jump by ten now and then: the loop checks lines stored as given.
        return [self.binary, 'import', 'articles', src, db, '--existing', 'overwrite',
                '--price-jumps', 'apply'] + flags


def record_count(db):
    with open(os.path.join(db, 'Artik_4.DAT'), 'rb') as f:
        return int.from_bytes(f.read(12)[8:12], 'little')


def exported(prog, db):
    """The stored articles as {article number: content hash}, or an error text."""
    target = os.path.join(prog.work, 'export.txt')
    if os.path.exists(target):
        os.remove(target)
    rc, out, err = prog.run('export', 'articles', db, target)
    if rc != 0:
        return None, 'export: status %d %s %s' % (rc, out.strip(), err.strip())
    with open(target, 'rb') as f:
        data = f.read()
    os.remove(target)
    stored = {}
    for at in range(0, len(data), LINE + 2):
        line = data[at:at + LINE]
        stored[line[:25].rstrip(b' ')] = hash(line)
    return stored, None


def applied_prefix(stored, run, base):
    """N when the stored articles are base changed by exactly lines 1..N of run."""
    applied = []
    for i, key in enumerate(run.keys):
        have = stored.get(key)
        if have == run.hashes[i]:
            applied.append(i)
        elif run.new[i] and have is not None:
            return None, 'line %d: article %s holds other data' % (i + 1, key.decode())
        elif not run.new[i] and have != base.get(key):
            return None, 'line %d: article %s neither old nor new' % (i + 1, key.decode())
    n = len(applied)
    if applied and applied[-1] != n - 1:
        first_gap = next(i for i in range(n) if applied[i] != i)
        return None, '%d lines stored, but line %d missing' % (n, first_gap + 1)
    expected_keys = set(base) | {run.keys[i] for i in range(n)}
    if set(stored) != expected_keys:
        return None, '%d articles stored that no line gave' % len(set(stored) - expected_keys)
    return n, None


def commit_counts(prog, src, db, flags):
    """Record counts in the data header at every commit of an unkilled run (strace)."""
    if shutil.which('strace') is None:
        return None
    trace = os.path.join(prog.work, 'trace.txt')
    env = dict(os.environ)
    # A sanitizer build's leak checker refuses to run traced (status 1).
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'detect_leaks=0']))
    rc = subprocess.run(['strace', '-f', '-y', '-xx', '-s', '12', '-e', 'trace=pwrite64', '-o', trace] +
                        prog.import_args(src, db, flags), stdout=subprocess.DEVNULL, env=env).returncode
    if rc != 0:
        sys.exit('the traced unkilled import ended with status %d' % rc)
    counts = set()
    # -xx writes the file names in hex too.
    name = ''.join('\\\\x%02x' % c for c in b'Artik_4.DAT')
    pattern = re.compile(r'pwrite64\(\d+<[^>]*' + name + r'>, "((?:\\x[0-9a-f]{2}){12})".*, 0\) =')
    with open(trace) as f:
        for line in f:
            m = pattern.search(line)
            if m:
                raw = bytes.fromhex(m.group(1).replace('\\x', ''))
                counts.add(int.from_bytes(raw[8:12], 'little'))
    os.remove(trace)
    return counts


def stop_at(args, delay, in_commit, journal, sig):
    """Starts the import, stops it with sig after delay seconds (then, with
    in_commit, at the start of the next commit plus up to 3 ms)."""
    out = open(args[-1] + '.out', 'wb')
    p = subprocess.Popen(args[:-1], stdout=out, stderr=subprocess.STDOUT)
    start = time.monotonic()
    while p.poll() is None and time.monotonic() - start < delay:
        time.sleep(0.0005)
    if in_commit:
        while p.poll() is None:
            try:
                if os.stat(journal).st_size > 1:
                    time.sleep(random.uniform(0, 0.003))
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.0002)
    stopped = p.poll() is None
    if stopped:
        p.send_signal(sig)
    p.wait()
    out.close()
    with open(args[-1] + '.out', 'rb') as f:
        text = f.read().decode('utf-8', 'replace')
    return stopped, p.returncode, time.monotonic() - start, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('wolbrin')
    ap.add_argument('--lines', type=int, default=100000)
    ap.add_argument('--runs', type=int, default=40)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--memory', default='12M')
    ap.add_argument('--modes', default='kill,overwrite,nojournal,signal')
    ap.add_argument('--work')
    ap.add_argument('--keep', action='store_true')
    ap.add_argument('--timings', type=int, default=2, help='unkilled runs timed per kind')
    a = ap.parse_args()
    binary = os.path.abspath(a.wolbrin)
    work = a.work or tempfile.mkdtemp(prefix='wolbrin-crash-')
    os.makedirs(work, exist_ok=True)
    prog = Program(binary, work)
    modes = a.modes.split(',')
    random.seed(a.seed)
    first, second = write_inputs(work, a.lines, a.seed)
    base_first = {}
    base_second = {k: h for k, h in zip(first.keys, first.hashes)}
    empty_db, full_db = os.path.join(work, 'empty'), os.path.join(work, 'full')
    os.makedirs(empty_db)
    assert prog.run('create', 'articles', empty_db)[0] == 0
    bulk = ['--memory', a.memory]

    # Unkilled references: their times, their commit points, the full state.
    def reference(src, base_dir, flags):
        d = os.path.join(work, 'ref')
        spent = []
        for _ in range(a.timings):  # the shortest: a run may meet a busy disk
            shutil.rmtree(d, ignore_errors=True)
            shutil.copytree(base_dir, d)
            t = time.monotonic()
            rc = subprocess.run(prog.import_args(src, d, flags), stdout=subprocess.DEVNULL).returncode
            spent.append(time.monotonic() - t)
            assert rc == 0, 'reference import failed'
        return d, min(spent)

    first_src, second_src = os.path.join(work, 'first.txt'), os.path.join(work, 'second.txt')
    d, t_first = reference(first_src, empty_db, bulk)
    stored, err = exported(prog, d)
    assert err is None and applied_prefix(stored, first, base_first)[0] == a.lines, \
        'the unkilled import does not store every line as given'
    shutil.move(d, full_db)
    d, t_second = reference(second_src, full_db, bulk)
    stored, err = exported(prog, d)
    assert err is None and applied_prefix(stored, second, base_second)[0] == a.lines
    _, t_plain = reference(first_src, empty_db, ['--no-journal'])
    _, t_plain2 = reference(second_src, full_db, ['--no-journal'])
    d = os.path.join(work, 'ref')
    shutil.rmtree(d)
    shutil.copytree(empty_db, d)
    commits_first = commit_counts(prog, first_src, d, bulk)
    shutil.rmtree(d)
    shutil.copytree(full_db, d)
    commits_second = commit_counts(prog, second_src, d, bulk)
    shutil.rmtree(d)
    print('%d lines, budget %s: first import %.2f s (%s commits), overwrite %.2f s (%s commits), '
          '--no-journal %.2f s / %.2f s' %
          (a.lines, a.memory, t_first, len(commits_first) if commits_first else '?', t_second,
           len(commits_second) if commits_second else '?', t_plain, t_plain2))
    sys.stdout.flush()

    passed = failed = 0
    tally = {}
    for r in range(a.runs):
        mode = modes[r % len(modes)]
        overwrite = mode == 'overwrite' or (mode in ('nojournal', 'signal') and r // len(modes) % 2)
        run, base = (second, base_second) if overwrite else (first, base_first)
        src = second_src if overwrite else first_src
        d = os.path.join(work, 'run')
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(full_db if overwrite else empty_db, d)
        journal = os.path.join(d, 'Artik_4.DIA')
        flags, sig, in_commit = bulk, signal.SIGKILL, False
        span = t_second if overwrite else t_first
        if mode in ('kill', 'overwrite'):
            in_commit = random.random() < 0.5
        elif mode == 'nojournal':
            flags, span = ['--no-journal'], (t_plain2 if overwrite else t_plain)
        else:
            sig = random.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT])
            if r // len(modes) % 4 >= 2:
                flags, span = ['--no-journal'], (t_plain2 if overwrite else t_plain)
        delay = random.uniform(0, span * 1.05)
        stopped, rc, at, output = stop_at(prog.import_args(src, d, flags) + [d], delay, in_commit,
                                          journal, sig)
        problems, notes = [], []
        journal_left = os.path.exists(journal) and os.path.getsize(journal) > 1
        if mode == 'signal':
            m = re.search(r'abgebrochen nach (\d+) Zeilen', output)
            late = stopped and rc == 0 and not m
            # Before the handlers are in place (a signal right after the
            # start) or after they are given back (while the summary is
            # printed) the signal's default action ends the program: the run
            # has then stored nothing or everything.
            outside = stopped and rc == -sig
            said = None
            if late:
                # The signal came after the last line, while the run closed:
                # the run is complete, so it must hold every line.
                notes.append('signal after the last line: status 0')
                said = a.lines
            elif outside:
                notes.append('ended by the signal outside the run')
            elif stopped and rc != 128 + sig:
                problems.append('exit status %d, not %d' % (rc, 128 + sig))
            if stopped and rc == 128 + sig and not m:
                problems.append('no "abgebrochen nach N Zeilen" in %r' % output[-300:])
            if journal_left:
                problems.append('journal left with images')
            if not late and not outside:
                said = int(m.group(1)) if m else (a.lines if not stopped else None)
        elif mode == 'nojournal':
            rc_check = prog.run('check', os.path.join(d, 'Artik_4'))[0]
            rc_rep, out_rep, err_rep = prog.run('repair', os.path.join(d, 'Artik_4'))
            if rc_rep != 0:
                problems.append('repair: status %d %s %s' % (rc_rep, out_rep, err_rep))
            notes.append('check before repair %d, repair: %s' %
                         (rc_check, ' / '.join(l.strip() for l in out_rep.splitlines()[:3])))
        else:
            rc_open = prog.run('import', 'articles', os.path.join(work, 'empty.txt'), d)[0]
            if rc_open != 0:
                problems.append('the opening after the crash: status %d' % rc_open)
        rc_check, out_check, _ = prog.run('check', os.path.join(d, 'Artik_4'))
        if rc_check != 0 or 'keine Fehler gefunden' not in out_check:
            problems.append('check: status %d: %s' % (rc_check, out_check.strip()[:500]))
        stored, err = exported(prog, d)
        n = None
        if err:
            problems.append(err)
        else:
            n, err = applied_prefix(stored, run, base)
            if err:
                problems.append('not a prefix: ' + err)
        if n is not None:
            count = record_count(d)
            if count != len(stored):
                problems.append('record count %d, %d articles stored' % (count, len(stored)))
            commits = commits_second if overwrite else commits_first
            if mode in ('kill', 'overwrite') and commits is not None:
                # Odd lines of the overwrite run add an article, so its record
                # count tells the commit point to within one line.
                added = count - len(base)
                if n != 0 and count not in commits:
                    problems.append('%d lines stored: not a commit point (lines after the last '
                                    'commit)' % n)
                elif overwrite and n not in (2 * added - 1, 2 * added):
                    problems.append('%d lines stored, but %d articles added' % (n, added))
            if mode == 'signal' and outside and n not in (0, a.lines):
                problems.append('%d lines stored by a run the signal ended outside it' % n)
            if mode == 'signal' and said is not None and n != said:
                problems.append('%d lines stored, the summary says %d' % (n, said))
            if mode == 'nojournal':
                slots = os.path.getsize(os.path.join(d, 'Artik_4.DAT')) // 1331 - 1
                if not overwrite and n != slots:
                    problems.append('%d lines kept of %d whole record slots' % (n, slots))
        what = '%s%s%s' % (mode, ' overwrite' if overwrite and mode != 'overwrite' else '',
                           ' --no-journal' if flags != bulk and mode == 'signal' else '')
        how = '%s at %.3f s%s' % (signal.Signals(sig).name, at, ' in a commit' if in_commit else '')
        if not stopped:
            how += ' (ended before)'
        state = 'journal with images left' if journal_left else 'no journal left'
        print('run %d %s: %s, %s, %s lines stored%s%s' %
              (r + 1, what, how, state, n, ''.join('; ' + x for x in notes),
               ''.join('\n    FAILED: ' + x for x in problems)))
        sys.stdout.flush()
        key = what
        t = tally.setdefault(key, [0, 0, 0])
        t[0] += 1
        t[1] += 1 if problems else 0
        t[2] += 1 if journal_left else 0
        if problems:
            failed += 1
            # The database as the failed run left it, for a look by hand.
            shutil.copytree(d, os.path.join(work, 'failed-%d' % (r + 1)))
            with open(os.path.join(work, 'failed-%d' % (r + 1), 'output.txt'), 'w') as f:
                f.write(output)
        else:
            passed += 1
    for key, (runs, bad, journals) in sorted(tally.items()):
        print('%-28s %3d runs, %d failed, %d left a journal with images' % (key, runs, bad, journals))
    print('seed %d, work directory %s' % (a.seed, work))
    if not a.keep and not failed:
        shutil.rmtree(work, ignore_errors=True)
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
