import { describe, expect, it } from 'vitest';
import { languageTables } from '$lib/i18n/index.js';
import { outcomeTexts } from './outcomeTexts.js';

describe('outcome texts', () => {
  it('exist in every language of the tables, each title and description its own', () => {
    expect(Object.keys(outcomeTexts).sort()).toEqual(Object.keys(languageTables).sort());
    for (const [code, texts] of Object.entries(outcomeTexts)) {
      expect(Object.keys(texts), code).toEqual(Object.keys(outcomeTexts.en));
      for (const [name, { title, description }] of Object.entries(texts)) {
        expect([typeof title, typeof description], `${code} ${name}`).toEqual(['string', 'string']);
        expect(
          title.trim() && description.trim() && title !== description,
          `${code} ${name}`,
        ).toBeTruthy();
        if (code !== 'en') expect(title, `${code} ${name}`).not.toBe(outcomeTexts.en[name].title);
      }
    }
  });
});
