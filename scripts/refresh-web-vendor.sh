#!/usr/bin/env bash
# Refreshes web/vendor from web/package-lock.json: the minified charting libraries that the
# build embeds into report.html, their licence files and the list of what their bundles hold.
# Building microcosm needs only the committed files; this needs npm and the npm registry.
# To move to other versions: change web/package.json, run `npm install` in web/, then this.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
cd "$web"
npm ci --no-audit --no-fund --ignore-scripts
vendor="$web/vendor"
rm -rf "$vendor"
mkdir -p "$vendor/licenses"
cp node_modules/vega/build/vega.min.js "$vendor/"
cp node_modules/vega-lite/build/vega-lite.min.js "$vendor/"
cp node_modules/vega-embed/build/vega-embed.min.js "$vendor/"
# The bundles carry the code of the packages they depend on: every runtime dependency of the
# three gets its licence copied and a line in the list.
node - "$vendor" <<'JS'
const fs = require("fs");
const path = require("path");
const vendor = process.argv[2];
const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"));
const seen = new Map();
const visit = (name) => {
    if (seen.has(name)) return;
    const entry = lock.packages["node_modules/" + name];
    if (!entry) return;
    seen.set(name, entry);
    for (const dep of Object.keys(entry.dependencies || {})) visit(dep);
};
// vega-lite's command-line tools (yargs and what it needs) are not in its browser bundle.
const notBundled = new Set(["yargs"]);
for (const root of ["vega", "vega-lite", "vega-embed"]) {
    const entry = lock.packages["node_modules/" + root];
    seen.set(root, entry);
    for (const dep of Object.keys(entry.dependencies || {})) {
        if (!notBundled.has(dep)) visit(dep);
    }
}
const lines = [
    "# Libraries inlined into report.html",
    "",
    "Written by scripts/refresh-web-vendor.sh from web/package-lock.json; the licence texts are in",
    "licenses/. vega.min.js, vega-lite.min.js and vega-embed.min.js are the packages' own",
    "minified browser builds; they bundle the other packages listed here.",
    "",
    "| package | version | licence |",
    "|---|---|---|",
];
for (const name of [...seen.keys()].sort()) {
    const entry = seen.get(name);
    lines.push(`| ${name} | ${entry.version} | ${entry.license || "see its licence file"} |`);
    const folder = path.join("node_modules", name);
    const file = fs.readdirSync(folder).find((f) => /^(licen[cs]e|copying)/i.test(f));
    if (file) {
        fs.copyFileSync(path.join(folder, file), path.join(vendor, "licenses", name.replace("/", "__") + ".txt"));
    }
}
fs.writeFileSync(path.join(vendor, "LIBRARIES.md"), lines.join("\n") + "\n");
JS
echo "web/vendor refreshed from web/package-lock.json"
