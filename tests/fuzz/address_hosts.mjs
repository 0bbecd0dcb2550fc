// Replays the address corpus through Node.js's WHATWG URL parser and holds the
// program's address parser against it. The web view hands the policies every
// address in its canonical form, so the check that matters is: whenever the
// program's parser accepts a canonical address, it must find the host that
// the WHATWG parser finds in it. Addresses as written (before the web view
// makes them canonical) are compared too, and differences are listed for
// information only.
//
// The program keeps every host with its ASCII letters lower-cased, whatever
// the scheme; WHATWG keeps the case of the opaque hosts of schemes such as
// foo://. Hosts are therefore compared with ASCII letters lower-cased on both
// sides: a difference in case alone is no other host.
//
//   node address_hosts.mjs <address_hosts program> <corpus folder>...
//
// Exits with 1 when a canonical address is read with another host.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { join } from "node:path";

const [program, ...folders] = process.argv.slice(2);
if (!program || folders.length === 0) {
  console.error("usage: node address_hosts.mjs <address_hosts program> <corpus folder>...");
  process.exit(2);
}

const decoder = new TextDecoder("utf-8", { fatal: true });
const written = new Set();
for (const folder of folders) {
  if (!existsSync(folder)) continue;
  for (const name of readdirSync(folder)) {
    // The web view never hands over text that is not UTF-8.
    try { written.add(decoder.decode(readFileSync(join(folder, name)))); } catch { }
  }
}

// The WHATWG reading of each address: its canonical form and host.
const whatwg = new Map();
for (const address of written) {
  try {
    const parsed = new URL(address);
    whatwg.set(address, { canonical: parsed.href, host: parsed.hostname });
  } catch { }
}
const canonical = [...new Set([...whatwg.values()].map((w) => w.canonical))];
const lowerAscii = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
const hostOf = (address) => lowerAscii(new URL(address).hostname);

function programReadings(addresses) {
  const run = spawnSync(program, { input: JSON.stringify(addresses), maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`${program} failed: ${run.stderr}`);
  return JSON.parse(run.stdout.toString());
}

function differences(addresses, whatwgHost) {
  const found = [];
  programReadings(addresses).forEach((reading, i) => {
    const expected = lowerAscii(whatwgHost(addresses[i]));
    if (reading.accepted && reading.host !== expected) {
      found.push({ address: addresses[i], program: reading.host, whatwg: expected });
    }
  });
  return found;
}

const asWritten = [...whatwg.keys()];
const canonicalDiffs = differences(canonical, hostOf);
const writtenDiffs = differences(asWritten, (address) => whatwg.get(address).host);

console.log(`address_hosts: ${written.size} addresses, ${whatwg.size} valid to WHATWG, ` +
            `${canonical.length} canonical forms; host differences: ${canonicalDiffs.length} canonical, ` +
            `${writtenDiffs.length} as written (information only)`);
for (const d of canonicalDiffs) console.log(`  canonical ${JSON.stringify(d)}`);
for (const d of writtenDiffs.slice(0, 20)) console.log(`  as written ${JSON.stringify(d)}`);
process.exit(canonicalDiffs.length === 0 ? 0 : 1);
