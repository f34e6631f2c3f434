// citation-js, an independent reader of BibTeX, RIS and CSL-JSON, reads
// every file reftool writes in those formats: each test file of every
// format reftool reads, converted with -t bibtex, -t ris and -t csl-json,
// gives citation-js the same number of items, with the same titles and
// names, as reftool's own CSL-JSON of the input says it holds. And where
// the input is BibTeX, RIS or CSL-JSON, citation-js reads the input itself
// as reftool does ("-t input" in the messages).
//
//   node citationjs_referee.mjs --reftool PATH --source-dir DIR
//
// Exits 0 when all agree, 1 with the differences, 77 (ctest's skip) when
// the npm packages are not installed (bash scripts/install-npm-deps).

import { createRequire } from 'node:module'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const SKIP = 77

function option (name) {
  const at = process.argv.indexOf(name)
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`usage: node citationjs_referee.mjs --reftool PATH --source-dir DIR`)
    process.exit(2)
  }
  return process.argv[at + 1]
}

const reftool = path.resolve(option('--reftool'))
const sourceDir = path.resolve(option('--source-dir'))
const modules = path.join(sourceDir, 'tests', 'node', 'node_modules')

if (!fs.existsSync(path.join(modules, '@citation-js', 'core'))) {
  console.log('SKIPPED: citation-js is not installed (bash scripts/install-npm-deps ' +
    'installs @citation-js/core and its BibTeX, RIS and CSL plug-ins from npm)')
  process.exit(SKIP)
}
const require = createRequire(path.join(modules, 'index.js'))
const { Cite, plugins } = require('@citation-js/core')
require('@citation-js/plugin-bibtex')
require('@citation-js/plugin-ris')
require('@citation-js/plugin-csl')
// The BibTeX reader's default is to follow BibLaTeX's field meanings, which
// is what reftool writes too; no other configuration.
void plugins

const problems = []

// Differences that are faults of ours not mended yet, each with its reason,
// as "input -t format item N: what". The test fails when one of them no
// longer occurs, so that the table is emptied as they are mended.
const KNOWN = new Map([
  // citation-js keeps a macro it does not know as its text.
  ['examples/sample.bib -t input item 3: title', 'citation-js keeps \\TeXbook as it stands'],
  // citation-js leaves out a BibLaTeX subtitle; our CSL-JSON joins it to
  // the title after ": ", as pandoc, pybtex's and bibtexparser's readers
  // of BibLaTeX do.
  ['tests/data/bibtex/jabref-biblatex-software.bib -t input item 7: title', 'citation-js drops the subtitle'],
  ['tests/data/bibtex/jabref-biblatex-software.bib -t bibtex item 7: title', 'citation-js drops the subtitle'],
  ['tests/data/bibtex/jabref-biblatex-software.bib -t ris item 7: title', 'RIS has no subtitle; its TI is the title alone'],
  // A BOOK record's BT line is its title to citation-js, its book to us
  // (JabRef's @Collection keeps its title in booktitle).
  ['tests/data/bibtex/jabref-utf8-bom.bib -t ris item 2: title', 'citation-js reads a BOOK\'s BT as its title'],
])
const seenKnown = new Set()

function report (where, message) {
  if (KNOWN.has(where)) {
    seenKnown.add(where)
    return
  }
  problems.push(`${where}: ${message}`)
}

// ------------------------------------------------------------------ text

// Text compared: NFC, no protective braces or markup, blanks squeezed.
function plain (text) {
  if (text === undefined || text === null) return ''
  return String(text)
    .replace(/<[^>]+>/g, '')
    .replace(/[{}]/g, '')
    // A dotless i with an accent (citation-js's reading of \'{\i}) is the
    // accented i.
    .replace(/\u0131(?=[\u0300-\u036f])/g, 'i')
    .normalize('NFC')
    .split(/\s+/).filter(Boolean).join(' ')
}

// A name's letters and digits in any order, lower case: readers split and
// order the parts of a name differently, the letters stay.
function nameKey (name) {
  const text = name.literal !== undefined
    ? name.literal
    : [name['dropping-particle'], name['non-dropping-particle'], name.family,
        name.given, name.suffix].filter(Boolean).join(' ')
  return [...plain(text).toLowerCase()].filter(c => /[\p{L}\p{N}]/u.test(c)).sort().join('')
}

function names (item) {
  return (item.author || []).map(nameKey)
}

function showNames (item) {
  return (item.author || []).map(n => n.literal !== undefined
    ? `{${n.literal}}`
    : `${[n['non-dropping-particle'], n.family].filter(Boolean).join(' ')}, ${n.given || ''}`)
    .join('; ')
}

// --------------------------------------------------------------- reftool

function run (args) {
  return execFileSync(reftool, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 })
}

function formats () {
  return run(['formats']).toString().split('\n').map(line => line.split('\t'))
}

const readableExtensions = new Set(formats().filter(r => r.length >= 2).map(r => r[1].toUpperCase()))

// Every test file of every format reftool reads.
function testInputs () {
  const folders = ['examples', 'tests/data', 'tests/data/real', 'tests/data/wos',
    'tests/data/bibtex', 'tests/data/csljson']
  const inputs = []
  for (const folder of folders) {
    const dir = path.join(sourceDir, folder)
    for (const file of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, file)
      if (!fs.statSync(full).isFile()) continue
      const extension = path.extname(file).slice(1).toUpperCase()
      if (readableExtensions.has(extension)) inputs.push(full)
    }
  }
  return inputs
}

function convert (input, target, tmp) {
  const out = path.join(tmp, `out.${target}`)
  run(['-q', 'convert', input, '-t', target, out])
  return fs.readFileSync(out, 'utf8')
}

// For each entry of BibTeX text, in order, whether it has a crossref field
// (read roughly: enough for what reftool writes).
function crossrefs (bibtex) {
  return bibtex.split(/^[ \t]*@/m).slice(1)
    .filter(entry => !/^(comment|preamble|string)\b/i.test(entry))
    .map(entry => /^\s*crossref\s*=/im.test(entry))
}

// The items citation-js reads from text in a format.
function citationJs (text, target) {
  if (target === 'csl-json') return new Cite(JSON.parse(text)).data
  const type = target === 'bibtex' ? '@bibtex/text' : '@ris/file'
  return new Cite(text, { forceType: type }).data
}

// ------------------------------------------------------------------ main

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'citationjs-referee-'))
let checked = 0
try {
  const inputs = testInputs()
  for (const input of inputs) {
    const name = path.relative(sourceDir, input)
    let ours
    try {
      ours = JSON.parse(convert(input, 'csl-json', tmp))
    } catch (error) {
      problems.push(`${name}: reftool -t csl-json failed: ${error.stderr || error.message}`)
      continue
    }
    // The input itself too, where it is in a format citation-js reads:
    // both readers of the same bytes must agree.
    const inputFormat = { '.bib': 'bibtex', '.ris': 'ris', '.json': 'csl-json' }[path.extname(input)]
    const targets = ['bibtex', 'ris', 'csl-json']
    if (inputFormat) targets.unshift('input')
    for (const target of targets) {
      let theirs
      let inherits = []
      const format = target === 'input' ? inputFormat : target
      try {
        const written = target === 'input'
          ? fs.readFileSync(input, 'utf8').replace(/^\uFEFF/, '')
          : convert(input, target, tmp)
        if (format === 'bibtex') inherits = crossrefs(written)
        theirs = citationJs(written, format)
      } catch (error) {
        problems.push(`${name} -t ${target}: ${error.stderr || error.message}`)
        continue
      }
      checked++
      if (theirs.length !== ours.length) {
        problems.push(`${name} -t ${target}: citation-js reads ${theirs.length} items, ` +
          `reftool wrote ${ours.length}`)
        continue
      }
      ours.forEach((our, i) => {
        const their = theirs[i]
        const where = `${name} -t ${target} item ${i + 1}`
        // citation-js fills what an entry with a crossref leaves out from
        // the entry it names; reftool keeps crossref as a field.
        const filled = (value) => inherits[i] && (value === undefined || value.length === 0)
        if (plain(our.title) !== plain(their.title) && !filled(our.title)) {
          report(`${where}: title`, `reftool ${JSON.stringify(plain(our.title))}, ` +
            `citation-js ${JSON.stringify(plain(their.title))}`)
        }
        if (names(our).join('|') !== names(their).join('|') && !filled(our.author)) {
          report(`${where}: authors`, `reftool [${showNames(our)}], citation-js [${showNames(their)}]`)
        }
      })
    }
  }
} finally {
  fs.rmSync(tmp, { recursive: true, force: true })
}

for (const where of KNOWN.keys()) {
  if (!seenKnown.has(where)) {
    problems.push(`${where}: agrees now: remove it from KNOWN (${KNOWN.get(where)})`)
  }
}
if (checked === 0) {
  console.log('no file was checked')
  process.exit(1)
}
if (problems.length > 0) {
  console.log('citation-js and reftool differ:')
  for (const problem of problems) console.log('  ' + problem)
  process.exit(1)
}
console.log(`citation-js reads the ${checked} files reftool wrote as reftool does`)
