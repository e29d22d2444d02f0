// Reads the pixels of a PNG (8-bit RGB or RGBA, not interlaced): enough for the pages'
// screenshots.
import { inflateSync } from "node:zlib";

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

export function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) {
        throw new Error(`unsupported PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      }
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      const predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return {
    width,
    height,
    // [r, g, b] at (x, y).
    at(x, y) {
      const i = (y * width + x) * channels;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

// How many pixels of the rectangle have a luminance for which `wanted` holds.
function countPixels(image, { x, y, width, height }, wanted) {
  let count = 0;
  for (let j = Math.max(0, Math.floor(y)); j < Math.min(image.height, y + height); j += 1) {
    for (let i = Math.max(0, Math.floor(x)); i < Math.min(image.width, x + width); i += 1) {
      const [r, g, b] = image.at(i, j);
      if (wanted(0.299 * r + 0.587 * g + 0.114 * b)) count += 1;
    }
  }
  return count;
}

// How many pixels of the rectangle are dark (ink on a light page).
export function darkPixels(image, box) {
  return countPixels(image, box, (luminance) => luminance < 110);
}

// How many pixels of the rectangle are light (a light page's background).
export function lightPixels(image, box) {
  return countPixels(image, box, (luminance) => luminance > 200);
}
