#!/usr/bin/env python3
"""Fails when a mutable namespace-scope variable of the program is not named
by the reset of all program state, or when a caller that must start from that
reset does not call it.

usage: check_resets.py ROOT [--caller FUNCTION]... [--calls-only LIBRARY.a]... LIBRARY.a...

Each --caller must call ROOT; --calls-only libraries (the test harness) are
read for those calls alone, their own variables not checked.

It reads what the compiler wrote, not the sources. The libraries must be
built with -ffunction-sections -fdata-sections and debug information:
  - every variable then has a section of its own, so the writable ones
    (.data, .bss, thread-local; not .data.rel.ro) are the program's mutable
    variables; the debug information drops those declared const, which sit
    there only because their value is computed at start-up;
  - every function has its own relocation section, so what a function names
    (calls and variables) is read straight from it.
A variable counts as reset when a reset function reached from ROOT names it:
a function whose own name starts with "reset", called from ROOT through
reset functions alone. Naming it is what the check can see; that the reset
puts the right value back is for the tests.
"""
import re
import subprocess
import sys
from collections import defaultdict

# Section prefixes of writable data, longest first; read-only relocated data
# (.data.rel.ro) is left out.
WRITABLE = ('.data.rel.local.', '.data.rel.', '.data.', '.bss.', '.tbss.', '.tdata.')
READ_ONLY = '.data.rel.ro'

FUNCTION = ('.text.unlikely.', '.text.hot.', '.text.startup.', '.text.')
# What a reset must not touch: facts of the process rather than of a run.
EXEMPT = {
    '(anonymous namespace)::startModes': 'the terminal modes the process found, taken before main',
    '(anonymous namespace)::haveStartModes': 'whether startModes could be taken, before main',
    '(anonymous namespace)::crashStack': 'memory for the signal stack, no state',
    'std::__ioinit': 'the standard streams set up by <iostream>, which a library header includes; no state',
}
# Helpers that the compiler or a sanitizer adds, not the program's state.
MACHINERY = re.compile(r'^(DW\.ref\.|_ZGV|_ZTV|_ZTI|_ZTS|_ZTH|_ZTW|__asan|__ubsan|__odr_asan|\.L|__tls_guard)')


def readelf(*args):
    return subprocess.run(['readelf', '-W', *args], check=True, capture_output=True,
                          text=True).stdout


def members(text):
    """Splits readelf output of an archive into (library(member), lines)."""
    member, lines = None, []
    for line in text.splitlines():
        m = re.match(r'^File: (?:.*/)?(.*\(.*\))$', line)
        if m:
            if member:
                yield member, lines
            member, lines = m.group(1), []
        else:
            lines.append(line)
    if member:
        yield member, lines


def strip_prefix(name, prefixes):
    for prefix in prefixes:
        if name.startswith(prefix):
            return name[len(prefix):]
    return None


def symbol_of(section_or_symbol):
    """The mangled name a section is for, without clone suffixes (.cold, .part.0)."""
    name = strip_prefix(section_or_symbol, WRITABLE) or strip_prefix(section_or_symbol, FUNCTION)
    name = name if name is not None else section_or_symbol
    return name.split('.')[0] if name.startswith('_Z') else name


def demangle(names):
    names = sorted(names)
    out = subprocess.run(['c++filt'], input='\n'.join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def plain(demangled):
    """A demangled name without ABI tags, as the debug information spells it."""
    return re.sub(r'\[abi:[^\]]*\]', '', demangled)


def is_local(name):
    # Internal linkage: the same name in two files is two things.
    return name.startswith(('_ZL', '_ZN12_GLOBAL__N_1', '_ZZ'))


def key(member, name):
    return (member, name) if is_local(name) else ('', name)


def writable_variables(library):
    found = []
    for member, lines in members(readelf('-S', library)):
        for line in lines:
            m = re.match(r'^\s*\[\s*\d+\]\s+(\S+)', line)
            if not m or m.group(1).startswith(READ_ONLY) or strip_prefix(m.group(1), WRITABLE) is None:
                continue
            name = symbol_of(m.group(1))
            if name and not MACHINERY.match(name):
                found.append((member, name))
    return found


def const_variables(library):
    """(member, qualified name) of every namespace-scope variable declared const."""
    found = set()
    for member, lines in members(readelf('--debug-dump=info', library)):
        dies, stack = {}, []
        current = None
        for line in lines:
            m = re.match(r'^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\)', line)
            if m:
                depth, offset = int(m.group(1)), int(m.group(2), 16)
                del stack[depth:]
                current = {'tag': m.group(3), 'parents': list(stack)}
                dies[offset] = current
                stack.append(offset)
                continue
            m = re.match(r'^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$', line)
            if m and current is not None:
                value = re.sub(r'^\(\w+\)\s*', '', m.group(2))  # the form, as -W shows it
                ref = re.match(r'^<0x([0-9a-f]+)>', value)
                current[m.group(1)] = int(ref.group(1), 16) if ref else value.split(': ')[-1].strip()
        for die in dies.values():
            if die['tag'] != 'DW_TAG_variable':
                continue
            decl = dies.get(die.get('DW_AT_specification'), die)
            if not scoped_in_namespace(decl, dies) or not is_const(decl.get('DW_AT_type'), dies):
                continue
            found.add((member, qualified(decl, dies)))
    return found


def scoped_in_namespace(die, dies):
    return all(dies[p]['tag'] in ('DW_TAG_compile_unit', 'DW_TAG_namespace') for p in die['parents'])


def qualified(die, dies):
    parts = []
    for p in die['parents']:
        if dies[p]['tag'] == 'DW_TAG_namespace':
            parts.append(dies[p].get('DW_AT_name', '(anonymous namespace)'))
    return '::'.join(parts + [die.get('DW_AT_name', '')])


def is_const(type_ref, dies):
    while type_ref in dies:
        die = dies[type_ref]
        if die['tag'] == 'DW_TAG_const_type':
            return True
        if die['tag'] not in ('DW_TAG_typedef', 'DW_TAG_volatile_type', 'DW_TAG_array_type'):
            return False
        type_ref = die.get('DW_AT_type')
    return False


def references(library):
    """Edges from each function to every symbol its code names."""
    edges = defaultdict(set)
    for member, lines in members(readelf('-r', library)):
        source = None
        for line in lines:
            m = re.match(r"^Relocation section '\.rela(\.text\.\S+)'", line)
            if m:
                source = key(member, symbol_of(m.group(1)))
                continue
            if line.startswith('Relocation section'):
                source = None
                continue
            fields = line.split()
            if source and len(fields) >= 5 and fields[2].startswith('R_'):
                edges[source].add(key(member, symbol_of(fields[4])))
    return edges


def main(argv):
    root, callers, libraries, others = argv[0], [], [], []
    rest = iter(argv[1:])
    for arg in rest:
        if arg == '--caller':
            callers.append(next(rest))
        elif arg == '--calls-only':
            others.append(next(rest))
        else:
            libraries.append(arg)

    variables, consts, edges = [], set(), defaultdict(set)
    for library in libraries + others:
        if library in libraries:
            variables += writable_variables(library)
            consts |= const_variables(library)
        for source, targets in references(library).items():
            edges[source] |= targets
    names = demangle({n for _, n in variables} | {n for _, n in edges} |
                     {n for targets in edges.values() for _, n in targets})

    def reset_function(k):
        # A helper of a file's own, "(anonymous namespace)::resetRows()", counts too.
        name = names.get(k[1], k[1]).replace('(anonymous namespace)::', '')
        base = name.split('(')[0].split('::')[-1]
        return base.startswith('reset')

    roots = [k for k in edges if names.get(k[1]) == root]
    if not roots:
        print(f'check_resets: {root} is not defined in the libraries', file=sys.stderr)
        return 1
    seen, todo, named = set(roots), list(roots), set()
    while todo:
        for target in edges[todo.pop()]:
            named.add(target)
            if target in edges and target not in seen and reset_function(target):
                seen.add(target)
                todo.append(target)

    status = 0
    for caller in callers:
        if not any(names.get(k[1]) == caller and set(roots) & edges[k] for k in edges):
            print(f'check_resets: {caller} does not call {root}', file=sys.stderr)
            status = 1
    mutable = {key(m, n) for m, n in variables if (m, plain(names[n])) not in consts}
    namespace_scope = {k for k in mutable if not k[1].startswith('_ZZ')}
    kept = {k for k in namespace_scope if names[k[1]] in EXEMPT}
    missed = sorted(k for k in namespace_scope - kept if k not in named)
    for gone in sorted(set(EXEMPT) - {names[k[1]] for k in kept}):
        print(f'check_resets: {gone} is kept on purpose but no longer exists', file=sys.stderr)
        status = 1
    for member, name in missed:
        where = f' ({member})' if member else ''
        print(f'check_resets: {names[name]}{where} is not named by {root}', file=sys.stderr)
        status = 1
    print(f'check_resets: {len(namespace_scope)} mutable namespace-scope variables, '
          f'{len(namespace_scope) - len(missed) - len(kept)} named by {root}, '
          f'{len(kept)} kept on purpose; '
          f'{len(mutable) - len(namespace_scope)} function-local statics not checked')
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
