// Where the staged pages are: the build folder CTest names (TIDYLOOM_BUILD_DIR), else
// <source>/build for a run by hand; TIDYLOOM_WEB_ASSETS names the assets folder itself.
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.TIDYLOOM_BUILD_DIR ?? path.resolve(here, "../../build");
export const assetsDir = process.env.TIDYLOOM_WEB_ASSETS || path.join(buildDir, "web/assets");
