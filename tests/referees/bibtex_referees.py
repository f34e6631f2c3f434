#!/usr/bin/python3
"""Independent BibTeX readers check ours, on the BibTeX files in tests/data.

    bibtex_referees.py REFEREE --reftool PATH --source-dir DIR

REFEREE is one of:
  pybtex        pybtex reads the same entries, keys, titles, authors and
                years from each tests/data/bibtex file as reftool does
                (reftool's side is its CSL-JSON of the file);
  bibtexparser  the same with bibtexparser;
  pandoc        pandoc's CSL-JSON of each file has the same items as
                reftool's, variable by variable (the COMPARED table below);
  bib2xml       bibutils' bib2xml reads the BibTeX reftool writes from every
                test file of every format with the same count of references,
                and per reference the same title and number of authors.

Exits 0 when all agree, 1 with a list of the differences otherwise, and 77
(ctest's skip) with a message naming the package to install when the
referee is missing, or when reftool has no BibTeX reader yet (the first
three read .bib files through reftool).

Runs under Debian's /usr/bin/python3, where apt puts python3-pybtex,
python3-bibtexparser and python3-latexcodec.
"""

import argparse
import codecs
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

SKIP = 77

# The CSL variables the pandoc referee compares, and how. A variable pandoc
# writes must be in our item with the same value; one only we write is not
# compared (we map more fields than pandoc does). Entry types are compared
# where the BibTeX entry type is one of TYPES_COMPARED (the unambiguous ones:
# @article, @book, @inproceedings, @incollection, the theses and
# @techreport); the others map by different tables. Where an entry has both
# address and location, publisher-place is not compared: JabRef's data uses
# location for the event's place, and readers choose differently.
COMPARED = {
    "id": "text",
    "type": "text",
    "title": "text",
    "container-title": "text",
    "collection-title": "text",
    "publisher": "text",
    "publisher-place": "text",
    "volume": "text",
    "issue": "text",
    "page": "text",
    "edition": "text",
    "DOI": "text",
    "URL": "text",
    "ISBN": "text",
    "ISSN": "text",
    "note": "text",
    "abstract": "text",
    "author": "names",
    "editor": "names",
    "issued": "date",
}

TYPES_COMPARED = {"article", "book", "inproceedings", "conference",
                  "incollection", "phdthesis", "mastersthesis", "techreport"}

# List fields: BibLaTeX's publisher and location are lists joined with
# "and"; readers write them joined with "and" or "; ", or split them.
LISTS = ("publisher", "publisher-place")

# Differences that are not faults, each with its reason. A key is
# (referee, file name or "*", entry key or "*", what); "what" is a compared
# variable or "entry" (the referee sees no such entry / an extra one).
KNOWN = {
    # An undefined macro ("Foo" # foo # bar, bar undefined): BibTeX and
    # pybtex read it as empty text, pandoc as its own name.
    ("pybtex", "citationjs-string-and-preamble.bib", "b", "title"):
        "an undefined macro is empty to BibTeX, its name to other readers",
    ("pandoc", "citationjs-string-and-preamble.bib", "b", "title"):
        "as above",
    # bibtexparser splits names at "~" even inside \~n, and reads no entry
    # closed with ")" after one opened with "{".
    ("bibtexparser", "citationjs-non-ascii-authors.bib", "myarticle", "author"):
        "bibtexparser splits a name at the ~ of \\~n",
    ("bibtexparser", "citationjs-different-delimiters.bib", "*", "entry"):
        "bibtexparser drops an entry opened with { and closed with )",
    # pandoc joins organization and publisher ("The Organizers; BibTeX
    # Publishers") in an @inproceedings or @proceedings.
    ("pandoc", "citationjs-entry-types.bib", "InProceedings", "publisher"):
        "pandoc puts the organization in front of the publisher",
    ("pandoc", "citationjs-entry-types.bib", "Proceedings", "publisher"):
        "pandoc puts the organization in front of the publisher",
    # pandoc splits a braced name part as if it had no braces:
    # "{W.M.P. van der} Aalst" gives the particle "van der".
    ("pandoc", "jabref-utf8-bom.bib", "Aal2005", "author"):
        "pandoc splits the braced given names {W.M.P. van der}",
}
# pandoc resolves crossref and copies the parent's fields into the child;
# we keep crossref as a field of its own (as pybtex's Entry.fields and
# bibtexparser do).
for _key in ("delebecque:hal-02090402v1", "cgal:5-0-2", "cgal:lp-gi-20a",
             "simplemapper"):
    for _what in ("author", "editor", "title", "issued", "type", "URL",
                  "publisher", "abstract"):
        KNOWN[("pandoc", "jabref-biblatex-software.bib", _key, _what)] = \
            "pandoc copies the fields of the crossref'd entry"


# Files a referee cannot read, with the reason; the referee skips them.
CANNOT_READ = {
    ("pandoc", "citationjs-crossref.bib"):
        "pandoc follows a crossref from an entry to itself without end",
    ("pandoc", "citationjs-different-delimiters.bib"):
        "pandoc rejects an entry opened with { and closed with )",
    ("bibtexparser", "citationjs-string-and-preamble.bib"):
        "bibtexparser stops at an undefined macro",
    ("bibtexparser", "jabref-complex.bib"):
        "bibtexparser stops at @Preamble{preamble} (an undefined macro)",
    ("bibtexparser", "jabref-user-comments.bib"):
        "bibtexparser stops at @Preamble{preamble} (an undefined macro)",
}


class Skip(Exception):
    pass


# ---------------------------------------------------------------- text


def decode_latex(text):
    """LaTeX as people write it in .bib values, as plain UTF-8 text."""
    if text is None:
        return ""
    # Commands latexcodec leaves as they are; a backslash and a tilde are
    # put back after decoding, as latexcodec would read them as a command's
    # start and a tie.
    for command, char in ((r"\textasciitilde{}", "\1"),
                          (r"\textasciicircum{}", "^"),
                          (r"\textbackslash{}", "\0"), (r"\$", "$")):
        text = text.replace(command, char)
    try:
        text = codecs.decode(text, "ulatex")
    except Exception:  # an odd command: compare what is left
        pass
    return text.replace("\0", "\\").replace("\1", "~")


def plain(text):
    """Text compared: NFC, no protective braces, no markup, blanks squeezed."""
    if text is None:
        return ""
    if not isinstance(text, str):
        text = str(text)
    text = re.sub(r"<[^>]+>", "", text)  # pandoc's <span class="nocase">
    text = text.replace("{", "").replace("}", "")
    text = text.replace("\u2019", "'")  # pandoc's typographic apostrophe
    text = unicodedata.normalize("NFC", text)
    return " ".join(text.split())


def letters(text):
    """Letters and digits only, lower case: a name's key in any order."""
    text = unicodedata.normalize("NFC", plain(text)).lower()
    return "".join(c for c in text if c.isalnum())


def name_keys(name):
    """(family key, key of the whole name's letters in any order) of a CSL
    name; a literal name has only the whole key."""
    if "literal" in name:
        whole = name["literal"]
        return (None, "".join(sorted(letters(whole))))
    family = " ".join(
        name.get(part, "")
        for part in ("dropping-particle", "non-dropping-particle", "family"))
    whole = " ".join([family, name.get("given", ""), name.get("suffix", "")])
    return (letters(family), "".join(sorted(letters(whole))))


def same_names(ours, theirs):
    if len(ours) != len(theirs):
        return False
    for a, b in zip(ours, theirs):
        fa, wa = name_keys(a)
        fb, wb = name_keys(b)
        if wa != wb:
            return False
        if fa is not None and fb is not None and fa != fb:
            return False
    return True


def show_names(names):
    out = []
    for n in names:
        if "literal" in n:
            out.append("{%s}" % n["literal"])
        else:
            fam = " ".join(n.get(p, "") for p in
                           ("dropping-particle", "non-dropping-particle",
                            "family")).strip()
            out.append("%s, %s%s" % (fam, n.get("given", ""),
                                     ", " + n["suffix"] if "suffix" in n else ""))
    return "; ".join(out)


def doi(text):
    text = plain(text).lower()
    return re.sub(r"^(https?://)?(dx\.)?doi\.(org|acm\.org)/", "", text)


def year_of(item):
    issued = item.get("issued") or {}
    parts = issued.get("date-parts") or []
    if parts and parts[0]:
        return str(parts[0][0])
    raw = issued.get("raw") or issued.get("literal") or ""
    match = re.search(r"\d{4}", str(raw))
    return match.group(0) if match else ""


# --------------------------------------------------------------- reftool


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, **kwargs)


def reftool_formats(reftool):
    result = run([reftool, "formats"])
    rows = [line.split("\t") for line in result.stdout.decode().splitlines()]
    return rows


def has_format(reftool, extension, display):
    for row in reftool_formats(reftool):
        if len(row) >= 3 and (row[1].upper() == extension or row[2] == display):
            return True
    return False


def reftool_csl(reftool, path, informat=None):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        command = [reftool, "-q", "convert"]
        if informat:
            command += ["-f", informat]
        command += [path, "-t", "csl-json", out]
        result = run(command)
        if result.returncode != 0:
            raise RuntimeError("reftool %s: %s" %
                               (" ".join(command[1:]), result.stderr.decode()))
        with open(out, encoding="utf-8") as f:
            return json.load(f)


def bib_files(source_dir):
    files = sorted(glob.glob(os.path.join(source_dir, "tests/data/bibtex/*.bib")))
    if not files:
        raise RuntimeError("no .bib files in tests/data/bibtex")
    return files


def known(referee, file_name, key, what):
    for k in ((referee, file_name, key, what), (referee, file_name, "*", what),
              (referee, "*", key, what), (referee, "*", "*", what)):
        if k in KNOWN:
            return True
    return False


# -------------------------------------------------- pybtex, bibtexparser


def add_title_and_crossref(item, fields):
    """A BibLaTeX subtitle joins the title after ": ", as CSL readers of
    BibLaTeX do; an entry with a crossref is marked, since what it leaves
    out its parent may give (reftool keeps crossref as a field and is not
    held to either reading)."""
    if "title" in fields:
        item["title"] = decode_latex(fields["title"])
        if fields.get("subtitle"):
            item["title"] += ": " + decode_latex(fields["subtitle"])
    if "crossref" in fields:
        item["crossref"] = fields["crossref"]


def pybtex_items(path):
    """The entries as pybtex reads them, as CSL-like dicts with only the
    compared variables (title, author, issued year), in file order."""
    import pybtex.errors
    from pybtex.database import parse_file

    pybtex.errors.set_strict_mode(False)
    data = parse_file(path, bib_format="bibtex")
    items = []
    for key, entry in data.entries.items():
        item = {"id": key}
        # Entry.fields, not Entry's lookup, so that crossref is not
        # followed: reftool keeps crossref as a field.
        fields = {k.lower(): v for k, v in entry.fields.items()}
        add_title_and_crossref(item, fields)
        persons = entry.persons.get("author") or entry.persons.get("Author")
        if persons:
            names = []
            for p in persons:
                family = decode_latex(" ".join(p.prelast_names + p.last_names))
                given = decode_latex(" ".join(p.first_names + p.middle_names))
                suffix = decode_latex(" ".join(p.lineage_names))
                if not given and not suffix and not p.prelast_names:
                    names.append({"literal": family})
                    continue
                name = {"family": family}
                if given:
                    name["given"] = given
                if suffix:
                    name["suffix"] = suffix
                names.append(name)
            item["author"] = names
        year = fields.get("year") or fields.get("date", "")[:4]
        if year:
            item["issued"] = {"date-parts": [[year]]}
        items.append(item)
    return items


def bibtexparser_items(path):
    import bibtexparser
    from bibtexparser.bparser import BibTexParser
    from bibtexparser.customization import splitname

    parser = BibTexParser(common_strings=True)
    parser.ignore_nonstandard_types = False
    parser.homogenize_fields = False
    with open(path, encoding="utf-8-sig") as f:
        data = bibtexparser.load(f, parser=parser)
    items = []
    for entry in data.entries:
        fields = {k.lower(): v for k, v in entry.items()}
        item = {"id": entry["ID"]}
        add_title_and_crossref(item, fields)
        if "author" in fields:
            names = []
            raw = " ".join(fields["author"].split())
            for one in re.split(r"\s+and\s+", raw):
                parts = splitname(one, strict_mode=False)
                family = decode_latex(" ".join(parts.get("von", []) +
                                               parts.get("last", [])))
                given = decode_latex(" ".join(parts.get("first", [])))
                suffix = decode_latex(" ".join(parts.get("jr", [])))
                if not given and not suffix and not parts.get("von"):
                    names.append({"literal": family})
                    continue
                name = {"family": family}
                if given:
                    name["given"] = given
                if suffix:
                    name["suffix"] = suffix
                names.append(name)
            item["author"] = names
        year = fields.get("year") or fields.get("date", "")[:4]
        if year:
            item["issued"] = {"date-parts": [[year]]}
        items.append(item)
    return items


def our_key(item):
    """An item's BibTeX key: CSL's citation-key, or its id."""
    return item.get("citation-key") or item.get("id")


def compare_core(referee, file_name, ours, theirs, problems):
    """Same entries (keys, in order), titles, authors and years. Entries are
    paired by position when both readers see as many, so that titles and
    names are compared even where keys differ, else by key."""
    our_ids = [our_key(i) for i in ours]
    their_ids = [i.get("id") for i in theirs]
    if our_ids != their_ids and not known(referee, file_name, "*", "entry"):
        problems.append("%s: keys differ:\n    reftool %s\n    %s %s" %
                        (file_name, our_ids, referee, their_ids))
    if len(ours) == len(theirs):
        pairs = list(zip(ours, theirs))
    else:
        by_id = {our_key(i): i for i in ours}
        pairs = [(by_id[t.get("id")], t) for t in theirs
                 if t.get("id") in by_id]
    for our, their in pairs:
        key = their.get("id")
        for variable in ("title", "author"):
            if variable in their or "crossref" not in their:
                check(referee, file_name, key, variable, our, their, problems)
        if year_of(their) and year_of(our) != year_of(their) and \
                not known(referee, file_name, key, "issued"):
            problems.append("%s %s: year: reftool %r, %s %r" %
                            (file_name, key, year_of(our), referee,
                             year_of(their)))
    return pairs


def check(referee, file_name, key, variable, our, their, problems):
    if known(referee, file_name, key, variable):
        return
    kind = COMPARED.get(variable, "text")
    a, b = our.get(variable), their.get(variable)
    if kind == "names":
        if not same_names(a or [], b or []):
            problems.append("%s %s: %s: reftool [%s], %s [%s]" %
                            (file_name, key, variable, show_names(a or []),
                             referee, show_names(b or [])))
    elif kind == "date":
        if year_of(our) != year_of(their):
            problems.append("%s %s: %s year: reftool %r, %s %r" %
                            (file_name, key, variable, year_of(our), referee,
                             year_of(their)))
    elif variable in ("title", "container-title", "collection-title") and \
            referee == "pandoc":
        # pandoc writes English titles in sentence case, as CSL wants them.
        if plain(a).lower() != plain(b).lower():
            problems.append("%s %s: %s: reftool %r, %s %r" %
                            (file_name, key, variable, plain(a), referee,
                             plain(b)))
    elif variable == "note":
        # Our note carries the fields that have no CSL variable, each as
        # "Extra fields: name = value" after the entry's own note (a
        # documented choice); pandoc drops them. The entry's note compares.
        def own_note(value):
            return plain(re.split(r"\s*Extra fields: ", value or "")[0])
        if own_note(a) != own_note(b):
            problems.append("%s %s: %s: reftool %r, %s %r" %
                            (file_name, key, variable, a, referee, b))
    elif variable in LISTS:
        def joined(value):
            if isinstance(value, list):
                value = "; ".join(value)
            return re.sub(r"\s+and\s+|\s*;\s*", "; ", plain(value))
        if joined(a) != joined(b):
            problems.append("%s %s: %s: reftool %r, %s %r" %
                            (file_name, key, variable, a, referee, b))
    elif variable == "DOI":
        # A DOI written as a doi.org URL is the same DOI; DOIs ignore case.
        if doi(a) != doi(b):
            problems.append("%s %s: DOI: reftool %r, %s %r" %
                            (file_name, key, a, referee, b))
    else:
        if plain(a) != plain(b):
            problems.append("%s %s: %s: reftool %r, %s %r" %
                            (file_name, key, variable, plain(a), referee,
                             plain(b)))


def check_python_reader(referee, args):
    module = "pybtex" if referee == "pybtex" else "bibtexparser"
    package = "python3-pybtex" if referee == "pybtex" else "python3-bibtexparser"
    try:
        __import__(module)
        import latexcodec  # noqa: F401  (registers the "ulatex" codec)
    except ImportError:
        raise Skip("%s or latexcodec is missing (install %s and "
                   "python3-latexcodec)" % (module, package))
    if not has_format(args.reftool, "BIB", "BibTeX"):
        raise Skip("reftool has no BibTeX reader yet ('reftool formats' lists "
                   "no BIB format)")
    reader = pybtex_items if referee == "pybtex" else bibtexparser_items
    problems = []
    for path in bib_files(args.source_dir):
        name = os.path.basename(path)
        if (referee, name) in CANNOT_READ:
            continue
        try:
            ours = reftool_csl(args.reftool, path)
        except RuntimeError as error:
            problems.append("%s: %s" % (name, error))
            continue
        try:
            theirs = reader(path)
        except Exception as error:  # a referee's own failure
            problems.append("%s: %s cannot read it: %s" % (name, referee, error))
            continue
        compare_core(referee, name, ours, theirs, problems)
    return problems


# ---------------------------------------------------------------- pandoc


def entry_shapes(path):
    """Entry key -> (entry type, names of its fields), lower case, read
    roughly: enough for the test files, not a BibTeX reader."""
    with open(path, encoding="utf-8-sig") as f:
        text = f.read()
    shapes = {}
    starts = list(re.finditer(r"@\s*(\w+)\s*[{(]\s*([^,\s]+)\s*,", text))
    for n, match in enumerate(starts):
        end = starts[n + 1].start() if n + 1 < len(starts) else len(text)
        body = text[match.end():end]
        fields = {f.lower() for f in
                  re.findall(r"(?:^|,)\s*([A-Za-z][\w-]*)\s*=", body, re.M)}
        shapes[match.group(2)] = (match.group(1).lower(), fields)
    return shapes


def check_pandoc(args):
    if shutil.which("pandoc") is None:
        raise Skip("pandoc is missing (install pandoc)")
    if not has_format(args.reftool, "BIB", "BibTeX"):
        raise Skip("reftool has no BibTeX reader yet ('reftool formats' lists "
                   "no BIB format)")
    problems = []
    for path in bib_files(args.source_dir):
        name = os.path.basename(path)
        if ("pandoc", name) in CANNOT_READ:
            continue
        result = run(["pandoc", "-f", "bibtex", "-t", "csljson", path])
        if result.returncode != 0:
            problems.append("%s: pandoc failed: %s" %
                            (name, result.stderr.decode()))
            continue
        theirs = json.loads(result.stdout.decode() or "[]")
        shapes = entry_shapes(path)
        try:
            ours = reftool_csl(args.reftool, path)
        except RuntimeError as error:
            problems.append("%s: %s" % (name, error))
            continue
        for our, their in compare_core("pandoc", name, ours, theirs, problems):
            for variable in COMPARED:
                if variable in ("id", "title", "author", "issued"):
                    continue  # compare_core did these
                if variable not in their:
                    continue
                shape = shapes.get(their.get("id"), ("", set()))
                if variable == "type" and shape[0] not in TYPES_COMPARED:
                    continue
                if variable == "publisher-place" and \
                        {"address", "location"} <= shape[1]:
                    continue
                check("pandoc", name, their.get("id"), variable, our,
                      their, problems)
    return problems


# --------------------------------------------------------------- bib2xml


def all_test_inputs(source_dir):
    """Every test file of every format reftool reads today, with its format
    when its extension does not name one."""
    inputs = []
    patterns = ["examples/sample.*", "tests/data/*.med", "tests/data/*.ref",
                "tests/data/real/*.*", "tests/data/wos/*.wos",
                "tests/data/bibtex/*.bib", "tests/data/csljson/*.json"]
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(source_dir, pattern))):
            if path.endswith(".md"):
                continue
            inputs.append(path)
    return inputs


def readable(reftool, path):
    extension = os.path.splitext(path)[1].upper().lstrip(".")
    for row in reftool_formats(reftool):
        if len(row) >= 2 and row[1].upper() == extension:
            return True
    return False


def mods_records(xml):
    """Title and author count of each top-level <mods> record of bib2xml."""
    records = []
    for match in re.finditer(r"<mods ID=[^>]*>(.*?)\n</mods>", xml, re.S):
        body = match.group(1)
        body = re.sub(r"<relatedItem.*?</relatedItem>", "", body, flags=re.S)
        title = re.search(r"<title>(.*?)</title>", body, re.S)
        subtitle = re.search(r"<subTitle>(.*?)</subTitle>", body, re.S)
        text = title.group(1) if title else ""
        if subtitle:
            text += ": " + subtitle.group(1)
        for entity, char in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'),
                             ("&apos;", "'"), ("&amp;", "&")):
            text = text.replace(entity, char)
        authors = 0
        for name in re.finditer(r"<name[ >].*?</name>", body, re.S):
            if re.search(r'<roleTerm[^>]*type="text">author', name.group(0)):
                authors += 1
        records.append((text, authors))
    return records


def written_entries(bibtex):
    """(entry type, has a crossref) of each entry of BibTeX text, in order,
    read roughly: enough for what reftool writes."""
    entries = []
    for entry in re.split(r"^[ \t]*@", bibtex, flags=re.M)[1:]:
        kind = re.match(r"\s*(\w+)", entry)
        kind = kind.group(1).lower() if kind else ""
        if kind in ("comment", "preamble", "string"):
            continue
        entries.append((kind, re.search(r"^\s*crossref\s*=", entry,
                                        re.M | re.I) is not None))
    return entries


# What bib2xml reads its own way, by file: not compared there.
BIB2XML_KNOWN = {
    ("tests/data/bibtex/citationjs-escaped-characters.bib", "title"):
        "bib2xml keeps \\textbackslash and writes ^ as U+2303",
}


def check_bib2xml(args):
    if shutil.which("bib2xml") is None:
        raise Skip("bib2xml is missing (install bibutils)")
    problems = []
    checked = 0
    for path in all_test_inputs(args.source_dir):
        if not readable(args.reftool, path):
            continue
        name = os.path.relpath(path, args.source_dir)
        try:
            ours = reftool_csl(args.reftool, path)
        except RuntimeError as error:
            problems.append("%s: %s" % (name, error))
            continue
        with tempfile.TemporaryDirectory() as tmp:
            bib = os.path.join(tmp, "out.bib")
            result = run([args.reftool, "-q", "convert", path, "-t", "bibtex",
                          bib])
            if result.returncode != 0:
                problems.append("%s: reftool -t bibtex failed: %s" %
                                (name, result.stderr.decode()))
                continue
            with open(bib, encoding="utf-8", errors="replace") as f:
                entries = written_entries(f.read())
            result = run(["bib2xml", "-i", "utf8", "-o", "utf8", bib])
        xml = result.stdout.decode("utf-8", "replace")
        theirs = mods_records(xml)
        checked += 1
        if len(theirs) != len(ours):
            problems.append("%s: bib2xml reads %d references, reftool wrote %d"
                            % (name, len(theirs), len(ours)))
            continue
        for index, (our, (title, authors)) in enumerate(zip(ours, theirs)):
            kind, crossref = entries[index] if index < len(entries) else ("", False)
            # bib2xml fills an entry with a crossref from the entry it
            # names; we keep crossref as a field.
            if crossref:
                continue
            # bib2xml splits "Title: subtitle" into title and subTitle and
            # puts them back with ": " here; it reads an @inbook's title as
            # the book's (a related item).
            want = letters(our.get("title", ""))
            # bib2xml reads BibTeX, which has no subtitle: our title
            # continued by a BibLaTeX subtitle (": " and the rest) starts
            # with bib2xml's.
            subtitled = bool(title) and \
                plain(our.get("title", "")).startswith(plain(title) + ": ")
            if letters(title) != want and kind != "inbook" and not subtitled and \
                    (name, "title") not in BIB2XML_KNOWN:
                problems.append("%s record %d: title: reftool %r, bib2xml %r"
                                % (name, index + 1, plain(our.get("title")),
                                   plain(title)))
            # bib2xml keeps a name once per record.
            distinct = len({name_keys(n) for n in our.get("author", [])})
            if authors != distinct:
                problems.append("%s record %d: authors: reftool %d, bib2xml %d"
                                % (name, index + 1, distinct, authors))
    if checked == 0:
        raise RuntimeError("no test file was checked")
    return problems


# ------------------------------------------------------------------ main


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("referee",
                        choices=["pybtex", "bibtexparser", "pandoc", "bib2xml"])
    parser.add_argument("--reftool", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    try:
        if args.referee in ("pybtex", "bibtexparser"):
            problems = check_python_reader(args.referee, args)
        elif args.referee == "pandoc":
            problems = check_pandoc(args)
        else:
            problems = check_bib2xml(args)
    except Skip as skip:
        print("SKIPPED: %s" % skip)
        return SKIP
    if problems:
        print("%s and reftool differ:" % args.referee)
        for problem in problems:
            print("  " + problem)
        return 1
    print("%s and reftool agree" % args.referee)
    return 0


if __name__ == "__main__":
    sys.exit(main())
