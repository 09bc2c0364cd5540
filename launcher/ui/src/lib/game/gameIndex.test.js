import { describe, expect, it } from 'vitest';
import { GAME } from '$test/native.js';
import { useGamePage } from '$test/gamePage.js';

let launcher;
useGamePage((page) => ({ launcher } = page));

describe('walkFolder', () => {
  it('lists depth-first in listing order, each folder before its content, a bounded number of folders at once', async () => {
    const root = `${GAME}/tree`;
    for (let i = 0; i < 40; i++)
      launcher.fs.write(`${root}/d${String(i).padStart(2, '0')}/x/f.bin`, 'x');
    launcher.fs.write(`${root}/a.txt`, 'a');
    launcher.fs.mkdirp(`${root}/d00/empty`);
    let active = 0;
    let most = 0;
    launcher.interceptors.push((name) => {
      if (name !== 'plugin:fs|read_dir') return undefined;
      active += 1;
      most = Math.max(most, active);
      const answer = launcher.commands[name].call(launcher, launcher.calls.at(-1)[1]);
      return new Promise((resolve) =>
        setTimeout(() => {
          active -= 1;
          resolve(answer);
        }, 1),
      );
    });
    const { walkFolder } = await import('./gameIndex.js');
    const walked = await walkFolder(root);
    const folders = Array.from({ length: 40 }, (_, i) => `d${String(i).padStart(2, '0')}`);
    expect(walked.files).toEqual(['a.txt', ...folders.map((folder) => `${folder}/x/f.bin`)]);
    expect(walked.folders).toEqual(
      folders.flatMap((folder) =>
        folder === 'd00' ? [folder, 'd00/empty', 'd00/x'] : [folder, `${folder}/x`],
      ),
    );
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(16);
  });
});
